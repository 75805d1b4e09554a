/*
 * Builds an AdviceBar in one call, copying each argument into its matching field; status is
 * AdviceStatus::noTarget when left out.
 */
#pragma once

#include "editor/VisualAdviceModel.h"

namespace nuvra::test
{
/** An advice bar with every field given. */
inline AdviceBar makeAdviceBar (const juce::String& label, const juce::String& detail, const juce::String& valueText, float value,
                                bool hasTarget, float targetMin, float targetMax, float scaleMin, float scaleMax,
                                int status = AdviceStatus::noTarget)
{
    AdviceBar bar;
    bar.label = label;
    bar.detail = detail;
    bar.valueText = valueText;
    bar.value = value;
    bar.hasTarget = hasTarget;
    bar.targetMin = targetMin;
    bar.targetMax = targetMax;
    bar.scaleMin = scaleMin;
    bar.scaleMax = scaleMax;
    // Status is stored as given, with no check against hasTarget or the target range.
    bar.status = status;
    return bar;
}
} // namespace nuvra::test
