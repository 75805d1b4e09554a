#pragma once

namespace nuvra
{
/** The product version the user sees (settings footer) and the maker's service compares with. */
inline constexpr const char* productVersionText = "0.6.0";
} // namespace nuvra
