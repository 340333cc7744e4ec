// The table of the program's commands: name to handler.
#pragma once

#include <functional>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/shell.hpp"

namespace quillmere {

struct AppState;

/// One command: runs on the main thread and answers JSON or one message.
using CommandFn = std::function<shell::Result<nlohmann::json>(
    shell::Application& app, AppState& state, const shell::CommandRequest& request)>;

/// Names are matched exactly, case included.
class CommandTable {
public:
    void add(std::string name, CommandFn fn) { m_commands[std::move(name)] = std::move(fn); }
    const CommandFn* find(const std::string& name) const {
        auto it = m_commands.find(name);
        return it == m_commands.end() ? nullptr : &it->second;
    }

private:
    std::map<std::string, CommandFn> m_commands;
};

}  // namespace quillmere
