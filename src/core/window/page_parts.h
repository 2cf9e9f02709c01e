#pragma once
// Pieces more than one page builds: a model's row (Models, Cleanup and the
// welcome), and small text helpers. Pure; any thread.

#include <string>
#include <vector>

#include "core/window/pages.h"

namespace orlato::window {

enum class ModelUse : std::uint8_t { Speech, Text };

// A model with its fit, missing languages, state and the buttons its state
// offers; ids start with `prefix` and the model's id.
Widget model_row(const ModelView& model, ModelUse use, const PageServices& services, const std::string& prefix);

std::string join(const std::vector<std::string>& parts, std::string_view between);

// A page's content: its title and rows, framed by build_page.
Widget page_content(std::string title, std::vector<Widget> rows);

}  // namespace orlato::window
