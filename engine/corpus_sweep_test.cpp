// Every DOCX of the corpus goes to Markdown and back to DOCX through the
// commands, and LibreOffice turns each result into a PDF.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/test_support.h"

namespace veltro {
namespace {

namespace fs = std::filesystem;
using testing::run;
using testing::slurp;

// Quotes a path as one word for the shell. Inside single quotes only the quote itself is special,
// so each one closes the string, adds an escaped quote and opens the string again: a'b becomes
// 'a'\''b'.
std::string quote(const fs::path& p) {
    std::string out = "'";
    for (const char c : p.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The shell built-in does the lookup and its exit status is the answer. The tool name goes in
// unquoted, so pass a plain word.
bool on_path(const std::string& tool) {
    return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

class CorpusSweep : public testing::ScratchTest {};

TEST_F(CorpusSweep, EveryDocxRoundTripsAndLibreOfficeOpensTheResult) {
    const fs::path corpus = fs::path(VELTRO_CORPUS_DIR) / "docx";
    std::vector<fs::path> inputs;
    // directory_iterator throws on a missing folder. With this check a missing corpus leaves the
    // list empty and the test is skipped.
    if (fs::is_directory(corpus)) {
        for (const auto& e : fs::directory_iterator(corpus)) {
            if (e.path().extension() == ".docx") inputs.push_back(e.path());
        }
    }
    if (inputs.empty()) GTEST_SKIP() << "no DOCX corpus in " << corpus;
    if (!on_path("soffice")) GTEST_SKIP() << "LibreOffice is not installed (libreoffice-writer-nogui)";
    // Directory order is unspecified; sorting keeps the order of failures and of the soffice
    // arguments the same from run to run.
    std::sort(inputs.begin(), inputs.end());

    const fs::path written = path("written");
    fs::create_directories(written);
    std::vector<std::string> names;
    for (const fs::path& in : inputs) {
        const std::string name = in.stem().string();
        // One folder per document, so that pictures of the same name from two documents do not
        // overwrite each other. The write command gets the same folder, to find what read-format
        // put there.
        const fs::path base = path("base-" + name);
        fs::create_directories(base);
        const std::string md = (base / (name + ".md")).string();
        auto r = run({"read-format", in.string(), md, base.string()});
        if (r.status != 0) {
            // ADD_FAILURE notes the failure and lets the sweep go on. The document stays out of
            // names, so LibreOffice is not asked for a file that was not written.
            ADD_FAILURE() << name << ": read-format failed: " << r.error;
            continue;
        }
        const std::string docx = (written / (name + ".docx")).string();
        r = run({"write", md, docx, base.string()});
        if (r.status != 0) {
            ADD_FAILURE() << name << ": write failed: " << r.error << "\nMarkdown:\n" << slurp(md).substr(0, 2000);
            continue;
        }
        names.push_back(name);
    }
    // With no names left the loop at the end would check nothing and pass.
    ASSERT_FALSE(names.empty());

    // One LibreOffice run for all files, with a profile of its own.
    const fs::path pdfs = path("pdf");
    const fs::path profile = path("profile");
    fs::create_directories(pdfs);
    // When the 600 seconds run out, timeout ends soffice with a nonzero status, which the
    // assertion on status then reports with the log.
    std::string command = "HOME=" + quote(profile) + " timeout 600 soffice -env:UserInstallation=file://" +
                          profile.string() + " --headless --norestore --convert-to pdf --outdir " + quote(pdfs);
    for (const std::string& name : names) command += " " + quote(written / (name + ".docx"));
    command += " >" + quote(path("soffice.log")) + " 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_EQ(status, 0) << slurp(path("soffice.log"));
    for (const std::string& name : names) {
        const fs::path pdf = pdfs / (name + ".pdf");
        // The exit status speaks for the whole run; this finds the document that got no PDF. The
        // order matters, since file_size throws on a missing file.
        EXPECT_TRUE(fs::exists(pdf) && fs::file_size(pdf) > 0)
            << name << ": LibreOffice made no PDF\n" << slurp(path("soffice.log"));
    }
}

}  // namespace
}  // namespace veltro
