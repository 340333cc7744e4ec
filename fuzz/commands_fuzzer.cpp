// libFuzzer target: the command handler fed a command name and the raw text of
// its arguments, the way quillmere-invoke and the bridge hand them over.
//
// Input: NAME, a newline, then ARGS (the JSON argument text). They go through
// answer_text, the shell's command hook, so the answer's text is written too.
//
// It runs in a scratch data folder of its own. Commands that reach outside it
// are kept inside: the opener cannot be started (PATH names an empty folder),
// the pictures folder is emptied after every input so that no export finds a
// picture to copy, and an export whose target would leave the scratch folder
// is not run at all.
//
// Beyond crashes and sanitizer reports, an input fails when the handler
// throws, answers an empty message, or answers the JSON library's own
// exception text ("[json.exception...") instead of a message of the program.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/app_state.hpp"
#include "core/commands.hpp"
#include "core/paths.hpp"
#include "shell/headless/headless_shell.hpp"

namespace fs = std::filesystem;

namespace {

struct Harness {
    fs::path scratch;
    std::unique_ptr<quillmere::AppState> state;
    shell::headless::HeadlessApplication app;
    shell::headless::HeadlessWindow* caller = nullptr;
    std::unique_ptr<quillmere::CommandHandler> handler;
    std::uint64_t runs = 0;
};

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "commands_fuzzer: %s\n", what.c_str());
    std::abort();
}

Harness& harness() {
    static Harness* h = [] {
        auto* made = new Harness;
        char pattern[] = "/tmp/quillmere-fuzz-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) fail("cannot make a scratch folder");
        made->scratch = pattern;
        fs::create_directories(made->scratch / "empty-path");
        // Relative targets land in the scratch folder; the opener is never found.
        fs::current_path(made->scratch);
        ::setenv("PATH", (made->scratch / "empty-path").c_str(), 1);
        ::setenv("HOME", made->scratch.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (made->scratch / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (made->scratch / "config").c_str(), 1);
        auto folder = quillmere::named_data_dir(made->scratch / "notes");
        if (!folder) fail("no data folder: " + folder.error());
        auto state = quillmere::AppState::open(*folder);
        if (!state) fail("cannot open the store: " + state.error());
        made->state = std::move(*state);
        made->app.set_monitors({shell::headless::monitor(
            "headless", shell::headless::rect(0, 0, 1512, 982),
            shell::headless::rect(0, 25, 1512, 945), 1.0)});
        shell::WindowDefinition main_window;
        main_window.label = "main";
        main_window.position = shell::LogicalPosition{100, 100};
        main_window.size = shell::LogicalSize{540, 720};
        made->caller = &made->app.add_window(main_window);
        made->handler = std::make_unique<quillmere::CommandHandler>(*made->state);
        std::atexit([] { std::error_code ignored; fs::remove_all(harness().scratch, ignored); });
        return made;
    }();
    return *h;
}

/// True when `target` stays inside the scratch folder: relative, no "..".
bool inside_scratch(const std::string& target) {
    const fs::path path(target);
    if (path.is_absolute() || target.find('\0') != std::string::npos) return false;
    for (const auto& part : path) {
        if (part == "..") return false;
    }
    return true;
}

/// An export is run only when its target cannot leave the scratch folder.
bool safe_to_run(std::string_view name, std::string_view args) {
    if (name != "export_pasted_image") return true;
    const auto parsed = nlohmann::json::parse(args, nullptr, false);
    if (!parsed.is_object()) return true;  // refused before any file is touched
    const auto target = parsed.find("targetPath");
    if (target == parsed.end() || !target->is_string()) return true;
    return inside_scratch(target->get<std::string>());
}

void check_answer(const shell::Result<std::string>& answer, std::string_view name, std::string_view input) {
    if (answer) {
        // The answer's text must be JSON the page can read.
        if (!nlohmann::json::accept(*answer)) fail("the answer of `" + std::string(name) + "` is no JSON: " + *answer);
        return;
    }
    const std::string& message = answer.error();
    if (message.empty()) fail("empty message from `" + std::string(name) + "`");
    // The library's texts start "[json.exception."; a message may still echo
    // a name or key of the input that happens to hold those words.
    constexpr std::string_view kLibraryText = "[json.exception.";
    if (message.find(kLibraryText) != std::string::npos &&
        input.find(kLibraryText) == std::string_view::npos) {
        fail("the JSON library's own text reached the page: " + message);
    }
}

/// Keeps the store small: a fuzzer that finds create_note would otherwise
/// make every later list_notes slower.
void trim_store(Harness& h) {
    const auto listed = h.handler->handle_text(h.app, *h.caller, "list_notes", "{}");
    if (!listed || !listed->is_array() || listed->size() < 64) return;
    for (const auto& note : *listed) {
        const std::string args = "{\"id\":" + note.at("id").dump() + "}";
        (void)h.handler->handle_text(h.app, *h.caller, "delete_note", args);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Harness& h = harness();
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto newline = input.find('\n');
    const std::string_view name = input.substr(0, newline);
    const std::string_view args =
        newline == std::string_view::npos ? std::string_view("{}") : input.substr(newline + 1);

    if (safe_to_run(name, args)) {
        shell::Result<std::string> answer;
        try {
            answer = h.handler->answer_text(h.app, *h.caller, name, args);
        } catch (...) {
            fail("answer_text threw for `" + std::string(name) + "`");
        }
        check_answer(answer, name, input);
    }

    std::error_code ignored;
    fs::remove_all(h.scratch / "notes" / "images", ignored);
    if (++h.runs % 512 == 0) trim_store(h);
    return 0;
}
