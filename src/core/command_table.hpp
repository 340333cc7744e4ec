// The table of the program's commands: name to handler, and what the handler
// around them needs to know of each (how its arguments are read, which windows
// may call it, whether it changes the notes).
#pragma once

#include <expected>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "shell/shell.hpp"

namespace quillmere {

struct AppState;

/// A command's answer. Objects keep their keys in the order they are written
/// (a Note's id, title, content, createdAt, updatedAt), which is the order the
/// pages receive them in.
using Answer = nlohmann::ordered_json;

/// The binary subtype that marks an answer already written as JSON text.
inline constexpr std::uint64_t kRawJsonSubtype = 0x4A53;

/// An answer already written as JSON text (see core/json_text.hpp), handed to
/// the page as it is: a list of a hundred thousand entries is written straight
/// rather than built as a JSON value per field first. The text must be valid
/// JSON; only answer_to_json_text and write_answer_json read it.
inline Answer raw_json_answer(std::string_view text) {
    return Answer::binary(Answer::binary_t::container_type(text.begin(), text.end()),
                          kRawJsonSubtype);
}

/// The text of an answer made by raw_json_answer; nullopt for any other answer.
inline std::optional<std::string_view> raw_json_of(const Answer& answer) {
    if (!answer.is_binary()) return std::nullopt;
    const Answer::binary_t& bytes = answer.get_binary();
    if (!bytes.has_subtype() || bytes.subtype() != kRawJsonSubtype) return std::nullopt;
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

/// A result as a command's answer: its value (null for none), or its message.
template <typename T>
shell::Result<Answer> to_answer(std::expected<T, std::string>&& result) {
    if (!result) return std::unexpected(std::move(result.error()));
    if constexpr (std::is_void_v<T>) {
        return Answer(nullptr);
    } else {
        return Answer(std::move(*result));  // a picture's address is megabytes long
    }
}

/// A page's request for one of the program's commands, its arguments parsed.
struct CommandRequest {
    std::string name;
    const nlohmann::json& args;
    shell::Window& caller;
};

/// One command: runs on the main thread and answers JSON or one message.
using CommandFn = std::function<shell::Result<Answer>(shell::Application& app, AppState& state,
                                                      const CommandRequest& request)>;

/// How a command that answers later hands back its answer: exactly once, on
/// the main thread.
using CommandDone = std::function<void(shell::Result<Answer>)>;

/// A command that answers once work it started has ended (a program it ran has
/// exited), the main loop running on meanwhile. It reads its arguments before
/// it returns (the request does not outlive the call); `done` may also be
/// called before it returns.
using DeferredCommandFn = std::function<void(shell::Application& app, AppState& state,
                                             const CommandRequest& request, CommandDone done)>;

/// Turns the argument text a page sent for `command` into the value its
/// handler reads, or the message the page sees.
using ArgsReader = shell::Result<nlohmann::json> (*)(std::string_view command,
                                                     std::string_view text);

/// What the handler checks and does around a command, besides running it.
struct CommandTraits {
    /// How the argument text is read; nullptr: the JSON library parses it
    /// whole (parse_command_args). A command whose arguments can be megabytes
    /// long names a reader that skips building a JSON value per element.
    ArgsReader read_args = nullptr;
    /// Only the main window may call it; any other answers "command `NAME` is
    /// not allowed for window LABEL" once its arguments are read.
    bool main_window_only = false;
    /// It only reads: no note, picture or setting changes by it.
    bool read_only = false;
};

/// One entry of the table: exactly one of `run` and `run_deferred` is set.
struct Command {
    CommandFn run;
    DeferredCommandFn run_deferred;
    CommandTraits traits;
};

/// Names are matched exactly, case included.
class CommandTable {
public:
    void add(std::string name, CommandFn fn, CommandTraits traits = {}) {
        m_commands[std::move(name)] = Command{std::move(fn), nullptr, traits};
    }
    void add_deferred(std::string name, DeferredCommandFn fn, CommandTraits traits = {}) {
        m_commands[std::move(name)] = Command{nullptr, std::move(fn), traits};
    }
    /// The entry for `name`, or nullptr.
    const Command* lookup(std::string_view name) const {
        auto it = m_commands.find(name);
        return it == m_commands.end() ? nullptr : &it->second;
    }
    /// A command that answers before it returns; nullptr for a deferred one.
    const CommandFn* find(std::string_view name) const {
        const Command* command = lookup(name);
        return command && command->run ? &command->run : nullptr;
    }
    const DeferredCommandFn* find_deferred(std::string_view name) const {
        const Command* command = lookup(name);
        return command && command->run_deferred ? &command->run_deferred : nullptr;
    }
    bool contains(std::string_view name) const { return lookup(name) != nullptr; }
    /// Every name in the table, sorted.
    std::vector<std::string> names() const {
        std::vector<std::string> all;
        for (const auto& [name, command] : m_commands) all.push_back(name);
        return all;
    }

private:
    std::map<std::string, Command, std::less<>> m_commands;
};

}  // namespace quillmere
