// Fills the "{}" placeholders of a message template in argument order.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace veltro {

// Inserted text is not searched again: "{} of {}" with "{}" and "3" gives "{} of 3". Placeholders
// without an argument stay as "{}", and surplus arguments are ignored.
inline std::string fill_template(std::string_view tmpl, std::initializer_list<std::string_view> args) {
    std::string out;
    out.reserve(tmpl.size() + 32);
    auto arg = args.begin();
    std::size_t pos = 0;
    while (pos < tmpl.size()) {
        const std::size_t hole = tmpl.find("{}", pos);
        if (hole == std::string_view::npos || arg == args.end()) {
            out.append(tmpl.substr(pos));
            break;
        }
        out.append(tmpl.substr(pos, hole - pos));
        out.append(*arg++);
        pos = hole + 2;
    }
    return out;
}

}  // namespace veltro
