// Test helpers: running outside tools in a scratch folder, and reading a
// whole archive with libzip or with our reader for comparison.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <zip.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "zip/reader.h"

namespace veltro::zip::testing {

using Entries = std::vector<std::pair<std::string, std::string>>;  // name, bytes

// Yields an empty string when the path cannot be opened, so a missing file shows up as a failed
// comparison or parse.
inline std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void spit(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    // The temporary stream is closed at the end of this statement, so a tool started next sees all
    // the bytes.
    std::ofstream(path, std::ios::binary) << bytes;
}

inline bool have_tool(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// A fresh folder under /tmp, removed with the fixture.
class ScratchDir : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = "/tmp/zip_test_XXXXXX";
        // mkdtemp replaces the X's in place, so it needs a writable buffer, and dir_ can be set
        // only afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    // Each call starts a new shell, hence the cd every time. The parentheses make the redirection
    // cover a whole chain of commands; the result is 0 on success.
    int run(const std::string& command) const {
        return std::system(("cd '" + dir_.string() + "' && (" + command + ") >/dev/null 2>&1").c_str());
    }
    std::filesystem::path dir_;
};

// Every entry as libzip reads it (names as libzip shows them).
inline Entries libzip_entries(const std::string& archive) {
    Entries out;
    zip_error_t error;
    zip_error_init(&error);
    // The 0 means that libzip does not free the buffer; `archive` stays the caller's and must
    // outlive the source.
    zip_source_t* src = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
    zip_t* za = zip_open_from_source(src, ZIP_RDONLY, &error);
    EXPECT_NE(za, nullptr) << zip_error_strerror(&error);
    if (!za) {
        // A successful open hands the source to `za`; after a failed one it is still ours to free.
        zip_source_free(src);
        return out;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st);
        std::string bytes(st.size, '\0');
        zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0);
        EXPECT_NE(f, nullptr) << st.name;
        if (f) {
            EXPECT_EQ(zip_fread(f, bytes.data(), st.size), static_cast<zip_int64_t>(st.size)) << st.name;
            zip_fclose(f);
        }
        // The name belongs to `za`, so it is copied before the archive is discarded.
        out.emplace_back(zip_get_name(za, static_cast<zip_uint64_t>(i), 0), std::move(bytes));
    }
    zip_discard(za);
    return out;
}

// Lets ZipError escape, so an unreadable archive fails the calling test.
inline Entries our_entries(const std::string& archive) {
    const Archive a(archive);
    Entries out;
    for (std::size_t i = 0; i < a.entries().size(); ++i) out.emplace_back(a.entries()[i].name, a.read(i));
    return out;
}

}  // namespace veltro::zip::testing
