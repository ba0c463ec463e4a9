/*
 * Writes the three file members as escaped JSON without braces or an outer comma, so the caller
 * can set them among other members.
 */
#include "desktop/core/results.h"

#include "common/json_reader.h"

namespace veltro::desktop {

void append_file_fields(std::string& out, const std::string& file_name, const std::string& file_path,
                        const std::string& file_handle) {
    out += "\"file_name\":";
    json::append_string(out, file_name);
    out += ",\"file_path\":";
    json::append_string(out, file_path);
    out += ",\"file_handle\":";
    json::append_string(out, file_handle);
}

}  // namespace veltro::desktop
