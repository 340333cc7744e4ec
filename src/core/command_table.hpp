// The table of the program's commands: name to handler.
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/shell.hpp"

namespace quillmere {

struct AppState;

/// A command's answer. Objects keep their keys in the order they are written
/// (a Note's id, title, content, createdAt, updatedAt), which is the order the
/// pages receive them in.
using Answer = nlohmann::ordered_json;

/// A page's request for one of the program's commands, its arguments parsed.
struct CommandRequest {
    std::string name;
    const nlohmann::json& args;
    shell::Window& caller;
};

/// One command: runs on the main thread and answers JSON or one message.
using CommandFn =
    std::function<shell::Result<Answer>(shell::Application& app, AppState& state, const CommandRequest& request)>;

/// How a command that answers later hands back its answer: exactly once, on
/// the main thread.
using CommandDone = std::function<void(shell::Result<Answer>)>;

/// A command that answers once work it started has ended (a program it ran has
/// exited), the main loop running on meanwhile. It reads its arguments before
/// it returns (the request does not outlive the call); `done` may also be
/// called before it returns.
using DeferredCommandFn = std::function<void(shell::Application& app, AppState& state,
                                             const CommandRequest& request, CommandDone done)>;

/// Names are matched exactly, case included.
class CommandTable {
public:
    void add(std::string name, CommandFn fn) { m_commands[std::move(name)] = std::move(fn); }
    void add_deferred(std::string name, DeferredCommandFn fn) { m_deferred[std::move(name)] = std::move(fn); }
    /// A command that answers before it returns; nullptr for a deferred one.
    const CommandFn* find(const std::string& name) const {
        auto it = m_commands.find(name);
        return it == m_commands.end() ? nullptr : &it->second;
    }
    const DeferredCommandFn* find_deferred(const std::string& name) const {
        auto it = m_deferred.find(name);
        return it == m_deferred.end() ? nullptr : &it->second;
    }
    bool contains(const std::string& name) const { return find(name) || find_deferred(name); }
    /// Every name in the table, sorted.
    std::vector<std::string> names() const {
        std::vector<std::string> all;
        for (const auto& [name, fn] : m_commands) all.push_back(name);
        for (const auto& [name, fn] : m_deferred) all.push_back(name);
        std::sort(all.begin(), all.end());
        return all;
    }

private:
    std::map<std::string, CommandFn> m_commands;
    std::map<std::string, DeferredCommandFn> m_deferred;
};

}  // namespace quillmere
