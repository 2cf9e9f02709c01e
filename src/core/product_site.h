#pragma once
// The maker's web site: the engine builds it publishes, and the update
// manifest with the new versions of the program.

#include <string_view>

namespace orlato {

inline constexpr std::string_view k_product_site = "https://orlato.app";

}  // namespace orlato
