/*
 * Collects the bug report's diagnostics into one JSON object. Its rows are the version and schema
 * constants, facts about the running machine read from the framework and the platform layer, and
 * the values the caller passes in. Doubles that are not finite are written as zero, so the text
 * stays readable JSON.
 */
#include "service/Diagnostics.h"

#include "platform/SystemInfo.h"
#include "reader/ReaderSharedBlock.h"
#include "service/RelayProtocol.h"

#include <cmath>

namespace nuvra
{
namespace
{
// The framework's JSON writer prints a non-finite number as text no JSON parser reads.
double finiteOrZero (double value) noexcept
{
    return std::isfinite (value) ? value : 0.0;
}
} // namespace

juce::String buildDiagnosticsJson (const DiagnosticsInputs& inputs)
{
    auto* object = new juce::DynamicObject();
    // The var holds the object by reference count, so it is freed when diagnostics goes;
    // setProperty on the raw pointer still writes into that same object.
    const juce::var diagnostics (object);

    const auto memoryBytes = platform::SystemInfo::physicalMemoryBytes();

    object->setProperty ("plugin_version", relayClientVersion);
    object->setProperty ("shm_schema", (int) readerSchemaVersion);
    object->setProperty ("juce_version", juce::SystemStats::getJUCEVersion());
    object->setProperty ("os", juce::SystemStats::getOperatingSystemName());
    object->setProperty ("arch", platform::SystemInfo::architectureName());
    object->setProperty ("cpu", juce::SystemStats::getCpuModel().trim());
    object->setProperty ("cpu_cores", juce::SystemStats::getNumCpus());
    // The division rounds down and one is always added. Example: 8589934592 bytes gives 8192 + 1 =
    // 8193.
    object->setProperty ("ram_mb", (juce::int64) (memoryBytes / 1048576) + 1);
    object->setProperty ("daw", inputs.hostDescription);
    object->setProperty ("sample_rate", finiteOrZero (inputs.sampleRate));
    object->setProperty ("buffer_size", inputs.blockSize);
    object->setProperty ("active_readers", inputs.activeReaders);
    object->setProperty ("skill", inputs.skill);
    object->setProperty ("language", inputs.language);
    object->setProperty ("ai_model", inputs.aiModel);
    object->setProperty ("font_scale", finiteOrZero (inputs.fontScale));

    // true asks for the single-line form, and 15 is the most decimal places written for a double.
    return juce::JSON::toString (diagnostics, true, 15);
}
} // namespace nuvra
