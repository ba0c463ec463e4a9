// The host program and the shared library as a host sees them.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include <gtest/gtest.h>

#include "engine/test_support.h"

#if __has_include("markdown/formatter.h") && __has_include("markdown/reader.h")
#include "markdown/formatter.h"
#include "markdown/reader.h"
#endif
#if __has_include("model/json.h")
#include "model/json.h"
#endif

namespace veltro {
namespace {

using testing::slurp;
using testing::spit;

const std::string kHost = VELTRO_BINARY_DIR "/engine/veltro";
const std::string kLibrary = VELTRO_BINARY_DIR "/engine/libveltro.so";

struct HostResult {
    int status = -1;
    std::string out;
    std::string err;
};

class Host : public testing::ScratchTest {
protected:
    // Runs the host with args; stdin from the given bytes.
    HostResult host(const std::vector<std::string>& args, const std::string& input = "") {
        spit(path(".stdin"), input);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(kHost.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int in = ::open(path(".stdin").c_str(), O_RDONLY);
            const int out = ::open(path(".stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = ::open(path(".stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(in, 0);
            ::dup2(out, 1);
            ::dup2(err, 2);
            ::execv(kHost.c_str(), argv.data());
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        HostResult r;
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = slurp(path(".stdout"));
        r.err = slurp(path(".stderr"));
        for (const char* f : {".stdin", ".stdout", ".stderr"}) std::filesystem::remove(path(f));
        return r;
    }
};

TEST_F(Host, FailurePrintsMessageAndCategory) {
    auto r = host({"Read", "a", "b", "c"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Wrong command\nunknown\n");
    EXPECT_EQ(r.out, "");

    r = host({"format", path("missing.json"), "-", "."});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.ends_with("\nfile-not-found\n")) << r.err;

    spit(path("in.docx"), "PK\x03\x04");
    r = host({"write", path("in.docx"), path("out.docx"), "."});
    EXPECT_EQ(r.err, path("in.docx") + " is not a valid Markdown file (looks like a ZIP/DOCX archive)\ninvalid-markdown-format\n");
}

TEST_F(Host, HelpAndMissingArgumentsAreErrorsNotOutput) {
    auto r = host({"-h"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("--citation-style"), std::string::npos) << r.err;
    EXPECT_TRUE(r.err.ends_with("\nunknown\n"));
    r = host({});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("command"), std::string::npos) << r.err;
}

TEST_F(Host, ForcedFailureFromTheEnvironment) {
    ::setenv("PENLOFT_FORCE_ERROR", "", 1);
    const auto r = host({"anything"});
    ::unsetenv("PENLOFT_FORCE_ERROR");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Simulated conversion failure for diagnostics testing\nunknown\n");
}

TEST(SharedLibrary, ExportsOnlyTheInterface) {
    FILE* nm = ::popen(("nm -D --defined-only " + kLibrary + " 2>&1").c_str(), "r");
    ASSERT_NE(nm, nullptr);
    std::string listing;
    char buf[4096];
    while (const std::size_t n = std::fread(buf, 1, sizeof buf, nm)) listing.append(buf, n);
    if (::pclose(nm) != 0) GTEST_SKIP() << "nm not available: " << listing;
    std::vector<std::string> names;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        const auto space = line.rfind(' ');
        names.push_back(line.substr(space + 1));
    }
    for (const auto& name : names) EXPECT_TRUE(name.starts_with("veltro_")) << name;
    for (const char* name : {"veltro_run", "veltro_last_error", "veltro_last_error_category"}) {
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    }
}

TEST(SharedLibrary, LoadsAndReachesTheOnigurumaApi) {
    void* handle = ::dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << ::dlerror();
    EXPECT_NE(::dlsym(handle, "veltro_run"), nullptr);
    EXPECT_NE(::dlsym(handle, "onig_new"), nullptr);
    EXPECT_NE(::dlsym(handle, "onig_version"), nullptr);
    EXPECT_NE(::dlsym(handle, "OnigEncodingUTF8"), nullptr);
    EXPECT_EQ(::dlsym(handle, "_ZN6veltro14classify_errorESt17basic_string_viewIcSt11char_traitsIcEE"), nullptr);
    using Run = int32_t (*)(const char* const*, int32_t);
    using Copy = size_t (*)(char*, size_t);
    const auto run = reinterpret_cast<Run>(::dlsym(handle, "veltro_run"));
    const auto last_error = reinterpret_cast<Copy>(::dlsym(handle, "veltro_last_error"));
    const char* argv[] = {"host", "Read", "a", "b", "c"};
    EXPECT_EQ(run(argv, 5), 1);
    char message[32];
    EXPECT_EQ(last_error(message, sizeof message), 13u);
    EXPECT_STREQ(message, "Wrong command");
    ::dlclose(handle);
}

}  // namespace
}  // namespace veltro
