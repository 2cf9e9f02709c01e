#pragma once
// Reading the process environment. On Windows the variables are read as UTF-16
// and handed on as UTF-8; a value that is not valid Unicode reads as absent.

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace orlato {

class Environment {
public:
    virtual ~Environment() = default;
    virtual std::optional<std::string> get(std::string_view name) const = 0;
};

// The real environment of this process. Any thread.
const Environment& process_environment();

// A fixed set of variables, for tests and for code that wants a snapshot.
class MapEnvironment final : public Environment {
public:
    MapEnvironment() = default;
    explicit MapEnvironment(std::map<std::string, std::string, std::less<>> values) : m_values(std::move(values)) {}
    void set(std::string name, std::string value) { m_values[std::move(name)] = std::move(value); }
    std::optional<std::string> get(std::string_view name) const override {
        auto it = m_values.find(name);
        if (it == m_values.end()) return std::nullopt;
        return it->second;
    }

private:
    std::map<std::string, std::string, std::less<>> m_values;
};

}  // namespace orlato
