/*
 * Maps the language setting to one of four panel languages, splices a measured band-levels line
 * under the spectral heading of an answer, cuts a Full Mix answer into per-channel advice entries
 * by matching header lines against channel names, and picks a gain-staging note that is given
 * once. shortChannelName feeds the header matching in rebuildAdviceLog, and panelLanguageOf picks
 * the row of the note table.
 */
#include "chat/AnswerHandling.h"

#include "service/SupportFiles.h"

namespace nuvra
{
PanelLanguage panelLanguageOf (const juce::String& uiLanguage) noexcept
{
    // The comparisons are exact and case-sensitive, so "deutsch" or " German" fall through to
    // English.
    if (uiLanguage == "Deutsch" || uiLanguage == "German")
        return PanelLanguage::german;

    if (uiLanguage == "Espanol" || uiLanguage == "Spanish")
        return PanelLanguage::spanish;

    if (uiLanguage == "Nederlands" || uiLanguage == "Dutch")
        return PanelLanguage::dutch;

    return PanelLanguage::english;
}

namespace AnswerHandling
{
juce::String insertBandLevelsLine (const juce::String& answer, const std::array<float, numBands>& averages,
                                   const std::array<float, numBands>& peaks)
{
    // An average at or below -190 means there is no band snapshot yet (the session fills the
    // arrays with -200), and an answer that already has the line never gets a second one.
    if (averages[0] <= -190.0f || answer.contains ("Band levels:"))
        return answer;

    const auto heading = answer.indexOf ("SPECTRAL BAL");

    if (heading < 0)
        return answer;

    // The search for the line end starts at the heading, so in "SPECTRAL BALANCE\nrest" the new
    // line goes between the heading and "rest".
    const auto lineEnd = answer.indexOfChar (heading, '\n');

    if (lineEnd < 0)
        return answer;

    // Indexed by band alongside averages[b] and peaks[b], so these names must follow the band
    // order of those arrays.
    static const char* const names[numBands] { "Sub", "Mud", "Box", "Mid", "Presence", "Harsh", "Air" };
    juce::String line ("Band levels: ");

    for (size_t b = 0; b < (size_t) numBands; ++b)
    {
        if (b > 0)
            line << "; ";

        line << names[b] << ": avg " << juce::String (averages[b], 1) << ", peak " << juce::String (peaks[b], 1) << " dBFS";
    }

    line << ".\n";
    return answer.substring (0, lineEnd + 1) + line + answer.substring (lineEnd + 1);
}

bool isSameAdviceEntry (const AdviceEntry& entry, int channel, const juce::String& topic)
{
    return entry.isAbout (channel, topic);
}

juce::String shortChannelName (const juce::String& name)
{
    int i = 0;

    // Skips a leading run of digits and dashes: in "01 Kick Drum" i stops at 2, on the blank, and
    // "Kick Drum" comes back.
    while (i < name.length() && (juce::CharacterFunctions::isDigit (name[i]) || name[i] == '-'))
        ++i;

    if (i > 0 && name[i] == ' ')
        return name.substring (i + 1);

    // Without a number prefix the last word is used; with a trailing blank, as in "Kick ",
    // lastBlank + 1 equals the length, so the whole name is returned.
    const auto lastBlank = name.lastIndexOfChar (' ');

    if (lastBlank >= 0 && lastBlank + 1 < name.length())
        return name.substring (lastBlank + 1);

    return name;
}

AdviceLog rebuildAdviceLog (const juce::String& answer, const juce::StringArray& rowNames)
{
    AdviceLog log;
    juce::String topic, text;

    const auto headerName = [&rowNames] (const juce::String& line) -> juce::String
    {
        for (const auto& name : rowNames)
        {
            // For each row the full name is tried before the short name, and rows are tried in
            // order, so the first row that matches either way names the section.
            if (line.equalsIgnoreCase (name + ":") || line.equalsIgnoreCase (name))
                return name;

            const auto shortName = shortChannelName (name);

            if (shortName.isNotEmpty() && (line.equalsIgnoreCase (shortName + ":") || line.equalsIgnoreCase (shortName)))
                return name;
        }

        return {};
    };

    juce::StringArray lines;
    lines.addTokens (answer, "\n", {});

    for (const auto& line : lines)
    {
        const auto header = headerName (line.trim());

        if (header.isNotEmpty())
        {
            // A header closes the section before it; a section holding only blank lines is not
            // logged.
            if (topic.isNotEmpty() && text.trim().isNotEmpty())
                log.push_back ({ topic, text.trim(), -1 });

            topic = header;
            text.clear();
        }
        else if (topic.isNotEmpty())
        {
            // Lines are joined with newlines, with none before the first, so the entry keeps the
            // answer's line breaks; trimming happens only when the entry is stored.
            text << (text.isEmpty() ? "" : "\n") << line;
        }
    }

    if (topic.isNotEmpty() && text.trim().isNotEmpty())
        log.push_back ({ topic, text.trim(), -1 });

    return log;
}

juce::String gainStagingNote (float x, const juce::String& uiLanguage, bool& hotNoted, bool& lowNoted)
{
    // At or below -69 dB the capture saw no signal: no note is given, and both flags stay as they
    // were.
    if (x <= -69.0f)
        return {};

    if (x >= -18.0f && x <= -6.0f)
    {
        hotNoted = lowNoted = false;
        return {};
    }

    const bool hot = x > -6.0f;
    auto& noted = hot ? hotNoted : lowNoted;

    // Example: a capture at -3 dB is hot, returns the note and sets hotNoted; a later one at -2 dB
    // returns empty until a capture between -18 and -6 dB clears the flag.
    if (noted)
        return {};

    noted = true;

    struct Note
    {
        const char* prefix;
        const char* suffix;
    };

    // Per language: hot, then low.
    static const Note notes[4][2] {
        { { "Gain staging: this capture peaked at ",
            " dBFS. Keep every channel under -6 dB peak: that is NUVRA's calibrated working range, and the headroom keeps your mix bus clean." },
          { "Gain staging: this capture only peaked at ",
            " dBFS, well under NUVRA's -6 dB sweet spot. Percentages stay valid, but transient and saturation readings lose reliability this close to the noise floor. Bring levels up toward -6 dB peak." } },
        { { "Gain-Staging: Diese Aufnahme hat bei ",
            " dBFS gepeakt. Halten Sie jeden Kanal unter -6 dB Peak: das ist NUVRAs kalibrierter Arbeitsbereich, und der Headroom h\xc3\xa4lt Ihren Mix-Bus sauber." },
          { "Gain-Staging: Diese Aufnahme hat nur bei ",
            " dBFS gepeakt, deutlich unter NUVRAs Sweet Spot von -6 dB. Die Prozentwerte bleiben g\xc3\xbcltig, aber Transienten- und S\xc3\xa4ttigungsmessungen sind nahe am Grundrauschen weniger zuverl\xc3\xa4ssig. Ziehen Sie die Pegel Richtung -6 dB Peak." } },
        { { "Gain staging: esta captura alcanz\xc3\xb3 ",
            " dBFS de pico. Mantenga cada canal por debajo de -6 dB de pico: ese es el rango de trabajo calibrado de NUVRA, y el headroom mantiene limpio su bus de mezcla." },
          { "Gain staging: esta captura solo alcanz\xc3\xb3 ",
            " dBFS de pico, muy por debajo del punto \xc3\xb3ptimo de -6 dB de NUVRA. Los porcentajes siguen siendo v\xc3\xa1lidos, pero las mediciones de transitorios y saturaci\xc3\xb3n pierden fiabilidad cerca del ruido de fondo. Suba los niveles hacia -6 dB de pico." } },
        { { "Gain staging: deze opname piekte op ",
            " dBFS. Houd elk kanaal onder -6 dB peak: dat is NUVRA's gekalibreerde werkgebied, en de headroom houdt uw mixbus schoon." },
          { "Gain staging: deze opname piekte slechts op ",
            " dBFS, ver onder NUVRA's sweet spot van -6 dB. De percentages blijven geldig, maar transient- en saturatiemetingen zijn minder betrouwbaar zo dicht bij de ruisvloer. Breng de niveaus richting -6 dB peak." } },
    };

    // The row index follows the PanelLanguage order (English, German, Spanish, Dutch), so the
    // table rows must keep that order. fromUTF8 reads the escaped letters, and a peak of -2.96
    // prints as "~-3.0".
    const auto& note = notes[(int) panelLanguageOf (uiLanguage)][hot ? 0 : 1];
    return juce::String::fromUTF8 (note.prefix) + "~" + juce::String (x, 1) + juce::String::fromUTF8 (note.suffix);
}

void writeDebugDump (const juce::String& raw, const juce::String& cleaned)
{
    // Both texts go into one file under separate markers, so the answer before and after cleaning
    // can be compared.
    writeSupportFile ("last_response.txt", "=== RAW ===\n" + raw + "\n=== CLEANED ===\n" + cleaned + "\n");
}
} // namespace AnswerHandling
} // namespace nuvra
