#include <cstdlib>

#include "base/unicode.h"
#include "platform/environment.h"

namespace orlato {
namespace {

class ProcessEnvironment final : public Environment {
public:
    std::optional<std::string> get(std::string_view name) const override {
        const char* value = std::getenv(std::string(name).c_str());
        if (value == nullptr) return std::nullopt;
        std::string text(value);
        // A value that is not UTF-8 is treated like a missing one, as on Windows.
        if (!is_valid_utf8(text)) return std::nullopt;
        return text;
    }
};

}  // namespace

const Environment& process_environment() {
    static const ProcessEnvironment environment;
    return environment;
}

}  // namespace orlato
