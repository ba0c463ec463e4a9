/*
 * Turns the bytes of a DOCX package into a document tree, a stream of blocks or a list of image
 * paths. Each entry point maps the run's options with read_options and does its parsing and
 * conversion in a lambda run by reading_docx, so that the failures caught there reach the caller
 * as one kind of Error. Work moved out of that lambda would lose this translation.
 */
#include <new>
#include <stdexcept>

#include "common/error.h"
#include "common/messages.h"
#include "common/text_template.h"
#include "convert/reader/reader.h"
#include "docx/reader/reader.h"
#include "engine/docx_bridge.h"
#include "engine/messages.h"
#include "mather/mather.h"

namespace veltro::docx_bridge {
namespace {

// Runs one read of a DOCX input. A malformed package, a formula that cannot
// be read (nested too deeply, say) and a document that needs more memory
// than there is fail with "Failed to parse DOCX: {}".
template <typename Read>
auto reading_docx(Read&& read) {
    try {
        return read();
    } catch (const docx::ReaderFailure& failure) {
        throw Error(fill_template(messages::kParseDocx, {failure.what()}));
    } catch (const math::OmmlError& failure) {
        throw Error(fill_template(messages::kParseDocx, {failure.what()}));
    } catch (const std::bad_alloc&) {
        throw Error(fill_template(messages::kParseDocx, {messages::kOutOfMemory}));
    } catch (const std::length_error&) {
        // A container asked to grow beyond its maximum size throws length_error, not bad_alloc;
        // both are reported as lack of memory.
        throw Error(fill_template(messages::kParseDocx, {messages::kOutOfMemory}));
    }
}

convert::ReadOptions read_options(const RunOptions& options) {
    convert::ReadOptions read;
    read.directory = options.directory;
    // A run without a media folder passes the empty string on.
    read.media = options.media.value_or("");
    read.convert_math = options.convert_math;
    return read;
}

}  // namespace

Pandoc read_document(std::string_view package_bytes, const RunOptions& options) {
    return reading_docx(
        [&] { return convert::read_docx(docx::parse_docx_package(package_bytes), read_options(options)); });
}

void read_document_blocks(
    std::string package_bytes, const RunOptions& options, const std::function<void(Block&&)>& sink,
    const std::function<void(const std::function<bool(Inlines&)>&, std::size_t)>& paragraph,
    const std::function<void()>& discard) {
    convert::ReadOptions read = read_options(options);
    read.blocks = sink;
    // The callback is empty by default, and calling an empty std::function throws. The hook is
    // therefore set only when there is something to call.
    if (paragraph) {
        // The lambda holds paragraph by reference, which is valid because read is local and
        // read_docx is done with it before this function returns.
        read.paragraphs.take = [&](convert::InlineSlices& source) {
            paragraph([&](Inlines& slice) { return source.next(slice); }, source.text_size());
        };
    }
    read.discard = discard;
    reading_docx([&] { convert::read_docx(convert::DocxBytes{std::move(package_bytes)}, read); });
}

std::vector<std::string> list_package_images(std::string_view package_bytes, const RunOptions& options) {
    return reading_docx(
        [&] { return convert::list_docx_images(docx::parse_docx_package(package_bytes), read_options(options)); });
}

}  // namespace veltro::docx_bridge
