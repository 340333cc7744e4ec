// The table of the program's commands: name to handler.
#pragma once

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

/// Names are matched exactly, case included.
class CommandTable {
public:
    void add(std::string name, CommandFn fn) { m_commands[std::move(name)] = std::move(fn); }
    const CommandFn* find(const std::string& name) const {
        auto it = m_commands.find(name);
        return it == m_commands.end() ? nullptr : &it->second;
    }
    /// Every name in the table, sorted.
    std::vector<std::string> names() const {
        std::vector<std::string> all;
        for (const auto& [name, fn] : m_commands) all.push_back(name);
        return all;
    }

private:
    std::map<std::string, CommandFn> m_commands;
};

}  // namespace quillmere
