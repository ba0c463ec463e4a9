// Test support: a core on fakes, commands called and waited for, a scratch
// folder, and small pictures.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "common/base64.h"
#include "common/json_reader.h"
#include "common/scratch_testing.h"
#include "desktop/core/fakes.h"
#include "desktop/core/images.h"
#include "desktop/core/invoke.h"
#include "model/json.h"

namespace veltro::desktop::testing {

namespace fs = std::filesystem;

// The smallest PNG: one transparent pixel.
inline std::string tiny_png() {
    return *base64_decode("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==");
}

// A 1x1 BMP.
inline std::string tiny_bmp() {
    std::string b = "BM";
    const unsigned char rest[] = {0x3a, 0, 0, 0, 0, 0, 0, 0, 0x36, 0, 0, 0, 0x28, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0,
                                  1,    0, 24, 0, 0, 0, 0, 0, 4,   0, 0, 0, 0x13, 0x0b, 0, 0, 0x13, 0x0b, 0, 0,
                                  0,    0, 0, 0, 0, 0, 0, 0, 0xff, 0, 0, 0};
    b.append(reinterpret_cast<const char*>(rest), sizeof rest);
    return b;
}

using test_support::slurp;
using test_support::spit;

inline fs::path corpus_dir() {
    if (const char* env = std::getenv("VELTRO_CORPUS_DIR")) return env;
    return VELTRO_CORPUS_DIR;
}

// Sets an environment variable for the scope (unset: nothing).
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

using test_support::ScratchTest;

// The URLs of the document's images in walk order.
inline std::vector<std::string> image_urls(Pandoc doc) {
    std::vector<std::string> out;
    for_each_image(doc, [&](Image& image) { out.push_back(image.target->url); });
    return out;
}

// The URLs of the document's images in walk order, each reference to one of
// `pictures` given as that picture's data: URI.
inline std::vector<std::string> resolved_image_urls(Pandoc doc, const ShownPictures& pictures) {
    std::vector<std::string> out;
    for_each_image(doc, [&](Image& image) {
        const auto held = pictures.embedded.find(image.target->url);
        out.push_back(held == pictures.embedded.end()
                          ? image.target->url
                          : "data:" + held->second.mime + ";base64," + base64_encode(held->second.bytes));
    });
    return out;
}

// The resolved URLs of the document after embed_local_images.
inline std::vector<std::string> embedded_urls(Pandoc doc, const fs::path& folder) {
    ShownPictures pictures;
    Pandoc embedded = embed_local_images(std::move(doc), folder, pictures);
    return resolved_image_urls(std::move(embedded), pictures);
}

// A core on fakes, with the forced-failure switch off.
class CoreTest : public ScratchTest {
protected:
    void SetUp() override {
        ScratchTest::SetUp();
        unset_force_ = std::make_unique<ScopedEnv>("PENLOFT_FORCE_ERROR", nullptr);
        CoreConfig config;
        config.support_address = "help@example.org";
        config.resource_dir = dir_ / "resources";
        core_ = std::make_unique<Core>(Ports{dialogs_, events_, settings_, telemetry_}, std::move(config));
    }
    void TearDown() override {
        core_.reset();
        unset_force_.reset();
        ScratchTest::TearDown();
    }

    // The only telemetry event so far, cleared afterwards.
    fakes::RecordingTelemetry::Event only_event() {
        const auto events = telemetry_.events();
        EXPECT_EQ(events.size(), 1u);
        telemetry_.clear();
        return events.empty() ? fakes::RecordingTelemetry::Event{} : events.front();
    }

    // Runs the command and waits for its reply.
    CommandReply call(std::string_view command, std::string_view args = "{}") {
        std::promise<CommandReply> reply;
        auto future = reply.get_future();
        invoke_handler(*core_, command, args,
                       [&reply](CommandReply r) mutable { reply.set_value(std::move(r)); });
        return future.get();
    }

    // The reply's JSON value.
    static json::Value value(const CommandReply& reply) { return json::parse(reply.json); }

    // The document a reply hands to the page, its rest included (taken:
    // once per reply).
    Pandoc document_of(const CommandReply& reply) {
        EXPECT_TRUE(reply.document.has_value()) << reply.json.substr(0, 300);
        std::string text = reply.document.value_or("");
        json::Value result = value(reply);
        if (const json::Value* rest = result.is_object() ? result.if_object()->find("rest") : nullptr) {
            text += core_->document_rests.take(*rest->if_string()).value_or("");
        }
        return pandoc_from_json(text);
    }

    // The pictures of an OpenResult reply.
    static ShownPictures pictures_of(const CommandReply& reply) {
        json::Value result = value(reply);
        return pictures_from_json(*result.if_object()->find("pictures"));
    }

    // The image URLs of an OpenResult reply, resolved.
    std::vector<std::string> shown_image_urls(const CommandReply& reply) {
        return resolved_image_urls(document_of(reply), pictures_of(reply));
    }

    // {"path": path}
    static std::string path_args(const fs::path& path) {
        std::string args = "{\"path\":";
        json::append_string(args, path.string());
        return args + "}";
    }

    // Hands the path to the page as the program does with the command line.
    void hand_out(const fs::path& path) { core_->pending.queue_or_emit_open_file(path.string(), events_, core_->grants); }

    const std::string kSupport = "Something went wrong. Please contact us via website or email help@example.org.";

    fakes::ScriptedDialogs dialogs_;
    fakes::RecordingEvents events_;
    fakes::MemorySettings settings_;
    fakes::RecordingTelemetry telemetry_;
    std::unique_ptr<Core> core_;
    std::unique_ptr<ScopedEnv> unset_force_;
};

}  // namespace veltro::desktop::testing
