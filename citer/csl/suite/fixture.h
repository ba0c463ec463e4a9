// One fixture of the CSL test suite: its sections, and running it through
// the processor into the suite's HTML form.
#pragma once

#include <map>
#include <string>

#include "citer/csl/locale.h"

namespace veltro::citer::csl {

// The sections of a fixture file by name (MODE, CSL, INPUT, RESULT, ...).
std::map<std::string, std::string> read_fixture_sections(const std::string& text);

struct FixtureResult {
    bool passed = false;
    std::string expected;
    std::string actual;
    std::string error;  // why the fixture could not run
};

// Runs a fixture's text; locale files come from `locales`.
FixtureResult run_fixture(const std::string& text, const LocaleSource& locales);
FixtureResult run_fixture_file(const std::string& path, const LocaleSource& locales);

// Locale files from a folder of "locales-{tag}.xml" files.
LocaleSource directory_locales(const std::string& folder);

}  // namespace veltro::citer::csl
