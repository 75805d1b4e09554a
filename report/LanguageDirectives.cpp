/*
 * Builds the prompt text that tells the model which language to answer in, based on the interface
 * language name. classify sorts the name into no directive (empty or English), one of three known
 * languages, or an unrecognised other. buildLanguageDirective joins fixed rules with per-language
 * tables of header, label and keyword translations. buildOutputLanguageLine writes a short
 * reminder. An unrecognised language still gets the general rules and the reminder, but no tables,
 * no form of address and no severity line.
 */
#include "report/LanguageDirectives.h"

namespace nuvra
{
namespace
{
    // none means no directive is written at all; other means a directive is written without any
    // translation rows.
    enum class LanguageClass
    {
        none,
        german,
        spanish,
        dutch,
        other
    };

    LanguageClass classify (const juce::String& language)
    {
        // The comparisons are exact and case-sensitive, so "english" or "deutsch" in lower case
        // fall through to other, not to none or german.
        if (language.isEmpty() || language == "English")
            return LanguageClass::none;

        if (language == "Deutsch" || language == "German")
            return LanguageClass::german;

        if (language == "Espanol" || language == "Spanish")
            return LanguageClass::spanish;

        if (language == "Nederlands" || language == "Dutch")
            return LanguageClass::dutch;

        // Any other non-empty name ends up here, whatever language it names.
        return LanguageClass::other;
    }

    /** One translation: the English entry and its German, Spanish and Dutch forms. */
    struct Translation
    {
        const char* english;
        const char* german;
        const char* spanish;
        const char* dutch;

        // For none and other the English text comes back, so a row read for those would show
        // English on both sides of the arrow.
        const char* in (LanguageClass language) const noexcept
        {
            switch (language)
            {
                case LanguageClass::german:  return german;
                case LanguageClass::spanish: return spanish;
                case LanguageClass::dutch:   return dutch;
                case LanguageClass::none:
                case LanguageClass::other:   break;
            }

            return english;
        }
    };

    // Rows are printed in the order listed here, with the English entry always in the first
    // column.
    const Translation sectionHeaders[] {
        { "SOUND DESIGN", "KLANGDESIGN", "DISENO DE SONIDO", "KLANKONTWERP" },
        { "FREQUENCY MASKING", "FREQUENZUEBERLAGERUNG", "ENMASCARAMIENTO DE FRECUENCIA", "FREQUENTIEMASKERING" },
        { "LEVEL HIERARCHY", "PEGEL-HIERARCHIE", "JERARQUIA DE NIVEL", "NIVEAUHIERARCHIE" },
        { "STEREO IMAGE", "STEREOBILD", "IMAGEN ESTEREO", "STEREOBEELD" },
        { "GLUE / BUS COHERENCE", "KOHAERENZ / BUS-LEIM", "COHESION / BUS", "COHESIE / BUS-LIJM" },
        { "HOLISTIC VERDICT", "GESAMTBEWERTUNG", "VEREDICTO GLOBAL", "ALGEHEEL OORDEEL" },
        { "TONAL BALANCE", "KLANGBALANCE", "BALANCE TONAL", "TONALE BALANS" },
        { "STEREO FIELD", "STEREOFELD", "CAMPO ESTEREO", "STEREOVELD" },
        { "DYNAMICS", "DYNAMIK", "DINAMICA", "DYNAMIEK" },
        { "HARMONIC CHARACTER", "HARMONISCHER CHARAKTER", "CARACTER ARMONICO", "HARMONISCH KARAKTER" },
        { "SPACE", "RAUM", "ESPACIO", "RUIMTE" },
        { "FINAL LOUDNESS", "FINALE LAUTHEIT", "SONORIDAD FINAL", "FINALE LUIDHEID" },
        { "MASTER STATUS", "MASTER-STATUS", "ESTADO DEL MASTER", "MASTERSTATUS" },
        { "IMPACT", "EINDRUCK", "IMPACTO", "IMPACT" },
    };

    const Translation subBlockLabels[] {
        { "HOW TO HEAR IT", "SO HOERST DU ES", "COMO ESCUCHARLO", "HOE TE HOREN" },
        { "WHAT TO DO", "WAS ZU TUN IST", "QUE HACER", "WAT TE DOEN" },
        { "HOW TO SET IT UP", "EINSTELLUNG", "COMO CONFIGURARLO", "HOE IN TE STELLEN" },
        { "DETECTED", "ERKANNT", "DETECTADO", "GEDETECTEERD" },
        { "HEARD", "HOERBAR", "AUDIBLE", "HOORBAAR" },
        { "EFFECT", "AUSWIRKUNG", "EFECTO", "EFFECT" },
        { "FIX", "LOESUNG", "SOLUCION", "OPLOSSING" },
        { "VERIFY", "PRUEFEN", "VERIFICAR", "CONTROLEREN" },
        { "SEVERITY", "SCHWEREGRAD", "SEVERIDAD", "ERNST" },
        { "OVERALL", "INSGESAMT", "EN GENERAL", "IN HET GEHEEL" },
        { "HIERARCHY", "HIERARCHIE", "JERARQUIA", "HIERARCHIE" },
        { "MASKING", "MASKIERUNG", "ENMASCARAMIENTO", "MASKERING" },
        { "STEREO", "STEREO", "ESTEREO", "STEREO" },
        { "GLUE", "BUS-LEIM", "COHESION", "BUS-LIJM" },
        { "RE-CHECK", "ERNEUTE PRUEFUNG", "REVISION", "HERCONTROLE" },
        { "STATUS", "STATUS", "ESTADO", "STATUS" },
    };

    const Translation verdictKeywords[] {
        { "Clean", "Sauber", "Limpio", "Schoon" },
        { "No move", "Keine Aenderung", "Sin cambios", "Geen aanpassing" },
        { "No changes needed", "Keine Aenderungen noetig", "No se requieren cambios", "Geen wijzigingen nodig" },
        { "Ready to deliver", "Lieferbereit", "Listo para entregar", "Klaar voor levering" },
        { "NOT YET COMPLIANT", "NOCH NICHT KONFORM", "AUN NO CUMPLE", "NOG NIET CONFORM" },
    };

    /** The rows of one table: the English entry padded to `width`, an arrow and the translation;
        the last row is followed by an empty line. */
    template <size_t N>
    juce::String tableRows (const Translation (&table)[N], int width, LanguageClass language)
    {
        juce::String rows;

        // Example with width 22: "  SOUND DESIGN          -> KLANGDESIGN". The widths used below
        // are one more than the longest English entry of each table (20, 16 and 17 characters), so
        // the arrows line up in one column.
        for (const auto& row : table)
            rows << "  " << juce::String (row.english).paddedRight (' ', width) << "-> " << row.in (language) << "\n";

        // The extra newline leaves a blank line before the next heading.
        return rows + "\n";
    }

    // Only the three known languages get a formal-address line; none and other get an empty
    // string, which adds nothing to the directive.
    const char* addressLine (LanguageClass language)
    {
        switch (language)
        {
            case LanguageClass::german:
                return "Respond in GERMAN (Deutsch).  Every sentence of prose, every explanation, every diagnosis is in German.  "
                       "Address the engineer using the formal 'Sie' form.\n\n";
            case LanguageClass::spanish:
                return "Respond in SPANISH (Espanol).  Every sentence of prose, every explanation, every diagnosis is in Spanish.  "
                       "Address the engineer using the formal 'usted' form.\n\n";
            case LanguageClass::dutch:
                return "Respond in DUTCH (Nederlands).  Every sentence of prose, every explanation, every diagnosis is in Dutch.  "
                       "Address the engineer using the formal 'u' form.\n\n";
            case LanguageClass::none:
            case LanguageClass::other:
                break;
        }

        return "";
    }

    // Translates the four severity words on one line; it is empty for none and other, just like
    // addressLine.
    const char* severityLine (LanguageClass language)
    {
        switch (language)
        {
            case LanguageClass::german:  return "  CRITICAL -> KRITISCH | HIGH -> HOCH | MEDIUM -> MITTEL | LOW -> NIEDRIG\n\n";
            case LanguageClass::spanish: return "  CRITICAL -> CRITICO | HIGH -> ALTO | MEDIUM -> MEDIO | LOW -> BAJO\n\n";
            case LanguageClass::dutch:   return "  CRITICAL -> KRITIEK | HIGH -> HOOG | MEDIUM -> GEMIDDELD | LOW -> LAAG\n\n";
            case LanguageClass::none:
            case LanguageClass::other:   break;
        }

        return "";
    }
} // namespace

juce::String buildLanguageDirective (const juce::String& uiLanguage)
{
    const auto language = classify (uiLanguage);

    // For English or an empty name the result is empty, so callers can append it without checking.
    if (language == LanguageClass::none)
        return {};

    // known decides whether the tables, the address line and the severity line carry any content.
    const bool known = language != LanguageClass::other;
    juce::String text;

    text << "LANGUAGE DIRECTIVE (mandatory -- read before generating):\n"
         << "THIS DIRECTIVE OVERRIDES EVERY ENGLISH EXAMPLE IN THIS PROMPT.  The few-shot "
            "examples and canned phrases below ('No move.', 'HOW TO HEAR IT', verdict lines, "
            "expert one-liners) demonstrate FORMAT ONLY -- their language does not.  At EVERY "
            "skill level, including the terse Expert register, the response is written in the "
            "target language; translate canned phrases using the table further down.\n"
         << "NO MIXED SENTENCES: never leave an English clause inside a translated sentence "
            "(wrong: 'setzen Sie den Cutoff niedriger so that it does not cut the sub').  "
            "Translate the full sentence; only the exception list below stays English.\n"
         << addressLine (language)
         << "EXCEPTIONS that ALWAYS stay in English / international convention:\n"
            "  - Unit names: Hz, kHz, dB, dBFS, dBTP, LUFS, LU, ms, Q, %\n"
            "  - Tool names: EQ, Bell, Shelf, High-pass, Low-pass, HPF, LPF, Compressor, "
            "Limiter, Clipper, Saturator, Transient shaper, De-esser, Reverb, Delay, M/S, Widener, "
            "Linear phase EQ, Bus compressor\n"
            "  - Parameter names: Threshold, Ratio, Attack, Release, Makeup gain, Ceiling, "
            "Input gain, Drive, Width, Side gain, Pre-delay, Decay, Wet\n"
            "  - Bracket citations: every '[Field: value]' segment stays in English exactly "
            "as it would appear in English mode.\n"
            "  - Genre names (Pop, Hip-Hop, EDM, Tech House, etc.) -- universal music labels.\n"
            "  - Measurement values and numbers stay in international notation "
            "(decimal point '.', not comma).\n\n"
         << "SECTION HEADERS (use these translations -- never the English form when responding "
            "in this language):\n";

    // The heading is written for every language, but its rows only for known ones, so an
    // unrecognised language gets the heading and then the next heading right after it.
    if (known)
        text << tableRows (sectionHeaders, 22, language);

    text << "SUB-BLOCK LABELS (use these translations):\n";

    // The sub-block rows, the severity line and the verdict table share the same check, so the
    // severity and verdict headings appear only for known languages.
    if (known)
        text << tableRows (subBlockLabels, 17, language)
             << "SEVERITY KEYWORDS:\n" << severityLine (language)
             << "VERDICT KEYWORDS:\n" << tableRows (verdictKeywords, 18, language);

    text << "INTEGRITY RULE FOR LANGUAGE OUTPUT:\n"
            "If you find yourself writing a section header or sub-block label in English when "
            "the directive requires translation, you have failed the directive -- rewrite the "
            "block using the translation table above.  Bracket citations and unit names are the "
            "ONLY parts of the output that stay English.\n\n";

    return text;
}

juce::String buildOutputLanguageLine (const juce::String& uiLanguage)
{
    const char* name = nullptr;

    switch (classify (uiLanguage))
    {
        // English or no language returns early with an empty line, so `name` is set on every path
        // that goes on to be used.
        case LanguageClass::none:    return {};
        case LanguageClass::german:  name = "GERMAN"; break;
        case LanguageClass::spanish: name = "SPANISH"; break;
        case LanguageClass::dutch:   name = "DUTCH"; break;
        // An unrecognised name is not put into the text; the line speaks of the language only in
        // general terms.
        case LanguageClass::other:   name = "the selected language"; break;
    }

    // Starting from a juce::String makes each + a String concatenation instead of arithmetic on
    // the const char* pieces.
    return juce::String ("OUTPUT LANGUAGE: write the ENTIRE response in ") + name
         + ". This applies at EVERY proficiency level, including Expert one-line verdicts: the English examples above "
           "show FORMAT only; translate canned phrases ('No move.' etc.) using the language directive's table. Units, "
           "tool/parameter names and [bracket citations] stay English. Never leave an English clause inside a "
           "translated sentence.\n";
}
} // namespace nuvra
