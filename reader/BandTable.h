#pragma once

#include <array>

namespace nuvra
{
/** The seven frequency bands that every measurement, judgement and report of the product shares,
    in their fixed order Sub, Mud, Box, Mid, Presence, Harsh, Air. Each measurement turns the edges
    into bins of its own frame by its own rule; the Air band always runs to the top bin.

    Report lines that name a band with its range ("Sub (20-80 Hz)") are each report's own text and
    stay with that report.
*/
struct BandTable
{
    static constexpr int count = 7;

    /** Lower edge of each band in Hz; a band ends where the next one begins. */
    static constexpr std::array<double, count> lowerEdgesHz { 20.0, 80.0, 300.0, 600.0, 2000.0, 5000.0, 8000.0 };

    /** One representative frequency per band, for the spectral centroid and the slope of an
        analysis (offline, finalised master, reference): Sub at 50 Hz, the middle of its 20-80 Hz. */
    static constexpr std::array<double, count> centresHz { 50.0, 190.0, 450.0, 1300.0, 3500.0, 6500.0, 14000.0 };

    /** The centres of the master meters' live slope, which places Sub at 45 Hz as that meter is
        defined. Kept apart on purpose: a live slope is only ever compared with live slopes, so
        moving it to 50 Hz would shift every live reading for no gain. */
    static constexpr std::array<double, count> liveSlopeCentresHz { 45.0, 190.0, 450.0, 1300.0, 3500.0, 6500.0, 14000.0 };

    /** The knowledge base's key of each band ("sub" .. "air"). */
    static constexpr std::array<const char*, count> keys { "sub", "mud", "box", "mid", "presence", "harsh", "air" };

    /** The band's name in reports and change lines. */
    static constexpr std::array<const char*, count> names { "Sub", "Mud", "Box", "Mid", "Presence", "Harsh", "Air" };

    /** The band's name where space is short (table columns, compact reading lines). */
    static constexpr std::array<const char*, count> shortNames { "Sub", "Mud", "Box", "Mid", "Pres", "Harsh", "Air" };
};
} // namespace nuvra
