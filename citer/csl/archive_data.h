// The files of the built-in archive, embedded at build time (the generated
// source is made by tools/embed_main.cpp).
#pragma once

#include <cstddef>
#include <string_view>

namespace veltro::citer::csl::archive_data {

struct EmbeddedFile {
    std::string_view name;
    std::string_view bytes;     // the XML, without comments and layout space
    std::string_view compiled;  // style_codec.h's form; empty for a dependent style
};

extern const EmbeddedFile kStyles[];
extern const std::size_t kStylesCount;
extern const EmbeddedFile kDependentStyles[];
extern const std::size_t kDependentStylesCount;
extern const EmbeddedFile kLocales[];
extern const std::size_t kLocalesCount;

}  // namespace veltro::citer::csl::archive_data
