/*
 * Tests buildLanguageDirective and buildOutputLanguageLine by rebuilding the exact expected text
 * from the fragments below and comparing whole strings. English and the empty name give empty
 * output. The three recognised languages, each under its native name or its English alias, get the
 * opening, an address paragraph, the exception list, that language's tables and the integrity
 * rule. Any other name gets the same frame with no address paragraph and only the sub-block
 * heading where the tables would be. Because every comparison is exact, a wording or whitespace
 * change in the builders must be copied into these fragments.
 */
#include "report/LanguageDirectives.h"

#include <gtest/gtest.h>

namespace nuvra
{
namespace
{
    // First fragment of every non-empty directive. Known and unknown languages share it, so a
    // change here affects all expectations at once.
    const char* const directiveOpening =
        "LANGUAGE DIRECTIVE (mandatory -- read before generating):\n"
        "THIS DIRECTIVE OVERRIDES EVERY ENGLISH EXAMPLE IN THIS PROMPT.  The few-shot examples and canned phrases below ('No move.', 'HOW TO HEAR IT', verdict lines, expert one-liners) demonstrate FORMAT ONLY -- their language does not.  At EVERY skill level, including the terse Expert register, the response is written in the target language; translate canned phrases using the table further down.\n"
        "NO MIXED SENTENCES: never leave an English clause inside a translated sentence (wrong: 'setzen Sie den Cutoff niedriger so that it does not cut the sub').  Translate the full sentence; only the exception list below stays English.\n";

    // Address paragraphs end in a blank line, so the exception list that expectedDirective appends
    // next starts its own paragraph. Only the three known languages get one.
    const char* const germanAddress =
        "Respond in GERMAN (Deutsch).  Every sentence of prose, every explanation, every diagnosis is in German.  Address the engineer using the formal 'Sie' form.\n"
        "\n";

    const char* const spanishAddress =
        "Respond in SPANISH (Espanol).  Every sentence of prose, every explanation, every diagnosis is in Spanish.  Address the engineer using the formal 'usted' form.\n"
        "\n";

    const char* const dutchAddress =
        "Respond in DUTCH (Nederlands).  Every sentence of prose, every explanation, every diagnosis is in Dutch.  Address the engineer using the formal 'u' form.\n"
        "\n";

    // Ends on the section-header heading with no entries after it. For a known language its table
    // string must follow straight on; for an unknown language subBlockHeading follows, leaving the
    // header heading with nothing under it.
    const char* const exceptionsAndHeaderHeading =
        "EXCEPTIONS that ALWAYS stay in English / international convention:\n"
        "  - Unit names: Hz, kHz, dB, dBFS, dBTP, LUFS, LU, ms, Q, %\n"
        "  - Tool names: EQ, Bell, Shelf, High-pass, Low-pass, HPF, LPF, Compressor, Limiter, Clipper, Saturator, Transient shaper, De-esser, Reverb, Delay, M/S, Widener, Linear phase EQ, Bus compressor\n"
        "  - Parameter names: Threshold, Ratio, Attack, Release, Makeup gain, Ceiling, Input gain, Drive, Width, Side gain, Pre-delay, Decay, Wet\n"
        "  - Bracket citations: every '[Field: value]' segment stays in English exactly as it would appear in English mode.\n"
        "  - Genre names (Pop, Hip-Hop, EDM, Tech House, etc.) -- universal music labels.\n"
        "  - Measurement values and numbers stay in international notation (decimal point '.', not comma).\n"
        "\n"
        "SECTION HEADERS (use these translations -- never the English form when responding in this language):\n";

    // Closing fragment of every directive. Its trailing blank line is what makes the German
    // directive end in ".\n\n", which the second test checks directly.
    const char* const integrityRule =
        "INTEGRITY RULE FOR LANGUAGE OUTPUT:\n"
        "If you find yourself writing a section header or sub-block label in English when the directive requires translation, you have failed the directive -- rewrite the block using the translation table above.  Bracket citations and unit names are the ONLY parts of the output that stay English.\n"
        "\n";

    // lineStart and lineEnd frame the output-language line. The middle is the upper-case English
    // name for a known language, such as "GERMAN", or "the selected language" for any other name.
    const char* const lineStart =
        "OUTPUT LANGUAGE: write the ENTIRE response in ";

    const char* const lineEnd =
        ". This applies at EVERY proficiency level, including Expert one-line verdicts: the English examples above show FORMAT only; translate canned phrases ('No move.' etc.) using the language directive's table. Units, tool/parameter names and [bracket citations] stay English. Never leave an English clause inside a translated sentence.\n";

    // Starts directly with header rows because exceptionsAndHeaderHeading already supplies their
    // heading. The blank line after the IMPACT row, before SUB-BLOCK LABELS, is asserted on its
    // own in the second test.
    const char* const germanTables =
        "  SOUND DESIGN          -> KLANGDESIGN\n"
        "  FREQUENCY MASKING     -> FREQUENZUEBERLAGERUNG\n"
        "  LEVEL HIERARCHY       -> PEGEL-HIERARCHIE\n"
        "  STEREO IMAGE          -> STEREOBILD\n"
        "  GLUE / BUS COHERENCE  -> KOHAERENZ / BUS-LEIM\n"
        "  HOLISTIC VERDICT      -> GESAMTBEWERTUNG\n"
        "  TONAL BALANCE         -> KLANGBALANCE\n"
        "  STEREO FIELD          -> STEREOFELD\n"
        "  DYNAMICS              -> DYNAMIK\n"
        "  HARMONIC CHARACTER    -> HARMONISCHER CHARAKTER\n"
        "  SPACE                 -> RAUM\n"
        "  FINAL LOUDNESS        -> FINALE LAUTHEIT\n"
        "  MASTER STATUS         -> MASTER-STATUS\n"
        "  IMPACT                -> EINDRUCK\n"
        "\n"
        "SUB-BLOCK LABELS (use these translations):\n"
        "  HOW TO HEAR IT   -> SO HOERST DU ES\n"
        "  WHAT TO DO       -> WAS ZU TUN IST\n"
        "  HOW TO SET IT UP -> EINSTELLUNG\n"
        "  DETECTED         -> ERKANNT\n"
        "  HEARD            -> HOERBAR\n"
        "  EFFECT           -> AUSWIRKUNG\n"
        "  FIX              -> LOESUNG\n"
        "  VERIFY           -> PRUEFEN\n"
        "  SEVERITY         -> SCHWEREGRAD\n"
        "  OVERALL          -> INSGESAMT\n"
        "  HIERARCHY        -> HIERARCHIE\n"
        "  MASKING          -> MASKIERUNG\n"
        "  STEREO           -> STEREO\n"
        "  GLUE             -> BUS-LEIM\n"
        "  RE-CHECK         -> ERNEUTE PRUEFUNG\n"
        "  STATUS           -> STATUS\n"
        "\n"
        "SEVERITY KEYWORDS:\n"
        "  CRITICAL -> KRITISCH | HIGH -> HOCH | MEDIUM -> MITTEL | LOW -> NIEDRIG\n"
        "\n"
        "VERDICT KEYWORDS:\n"
        "  Clean             -> Sauber\n"
        "  No move           -> Keine Aenderung\n"
        "  No changes needed -> Keine Aenderungen noetig\n"
        "  Ready to deliver  -> Lieferbereit\n"
        "  NOT YET COMPLIANT -> NOCH NICHT KONFORM\n"
        "\n";

    // Same layout as germanTables (header rows, sub-block labels, severity and verdict keywords,
    // each block ending in a blank line), so the three languages differ only in the right-hand
    // column.
    const char* const spanishTables =
        "  SOUND DESIGN          -> DISENO DE SONIDO\n"
        "  FREQUENCY MASKING     -> ENMASCARAMIENTO DE FRECUENCIA\n"
        "  LEVEL HIERARCHY       -> JERARQUIA DE NIVEL\n"
        "  STEREO IMAGE          -> IMAGEN ESTEREO\n"
        "  GLUE / BUS COHERENCE  -> COHESION / BUS\n"
        "  HOLISTIC VERDICT      -> VEREDICTO GLOBAL\n"
        "  TONAL BALANCE         -> BALANCE TONAL\n"
        "  STEREO FIELD          -> CAMPO ESTEREO\n"
        "  DYNAMICS              -> DINAMICA\n"
        "  HARMONIC CHARACTER    -> CARACTER ARMONICO\n"
        "  SPACE                 -> ESPACIO\n"
        "  FINAL LOUDNESS        -> SONORIDAD FINAL\n"
        "  MASTER STATUS         -> ESTADO DEL MASTER\n"
        "  IMPACT                -> IMPACTO\n"
        "\n"
        "SUB-BLOCK LABELS (use these translations):\n"
        "  HOW TO HEAR IT   -> COMO ESCUCHARLO\n"
        "  WHAT TO DO       -> QUE HACER\n"
        "  HOW TO SET IT UP -> COMO CONFIGURARLO\n"
        "  DETECTED         -> DETECTADO\n"
        "  HEARD            -> AUDIBLE\n"
        "  EFFECT           -> EFECTO\n"
        "  FIX              -> SOLUCION\n"
        "  VERIFY           -> VERIFICAR\n"
        "  SEVERITY         -> SEVERIDAD\n"
        "  OVERALL          -> EN GENERAL\n"
        "  HIERARCHY        -> JERARQUIA\n"
        "  MASKING          -> ENMASCARAMIENTO\n"
        "  STEREO           -> ESTEREO\n"
        "  GLUE             -> COHESION\n"
        "  RE-CHECK         -> REVISION\n"
        "  STATUS           -> ESTADO\n"
        "\n"
        "SEVERITY KEYWORDS:\n"
        "  CRITICAL -> CRITICO | HIGH -> ALTO | MEDIUM -> MEDIO | LOW -> BAJO\n"
        "\n"
        "VERDICT KEYWORDS:\n"
        "  Clean             -> Limpio\n"
        "  No move           -> Sin cambios\n"
        "  No changes needed -> No se requieren cambios\n"
        "  Ready to deliver  -> Listo para entregar\n"
        "  NOT YET COMPLIANT -> AUN NO CUMPLE\n"
        "\n";

    // Same layout again. Rows whose right side equals the English, such as IMPACT and STATUS, are
    // still listed, so each table keeps the full set of rows.
    const char* const dutchTables =
        "  SOUND DESIGN          -> KLANKONTWERP\n"
        "  FREQUENCY MASKING     -> FREQUENTIEMASKERING\n"
        "  LEVEL HIERARCHY       -> NIVEAUHIERARCHIE\n"
        "  STEREO IMAGE          -> STEREOBEELD\n"
        "  GLUE / BUS COHERENCE  -> COHESIE / BUS-LIJM\n"
        "  HOLISTIC VERDICT      -> ALGEHEEL OORDEEL\n"
        "  TONAL BALANCE         -> TONALE BALANS\n"
        "  STEREO FIELD          -> STEREOVELD\n"
        "  DYNAMICS              -> DYNAMIEK\n"
        "  HARMONIC CHARACTER    -> HARMONISCH KARAKTER\n"
        "  SPACE                 -> RUIMTE\n"
        "  FINAL LOUDNESS        -> FINALE LUIDHEID\n"
        "  MASTER STATUS         -> MASTERSTATUS\n"
        "  IMPACT                -> IMPACT\n"
        "\n"
        "SUB-BLOCK LABELS (use these translations):\n"
        "  HOW TO HEAR IT   -> HOE TE HOREN\n"
        "  WHAT TO DO       -> WAT TE DOEN\n"
        "  HOW TO SET IT UP -> HOE IN TE STELLEN\n"
        "  DETECTED         -> GEDETECTEERD\n"
        "  HEARD            -> HOORBAAR\n"
        "  EFFECT           -> EFFECT\n"
        "  FIX              -> OPLOSSING\n"
        "  VERIFY           -> CONTROLEREN\n"
        "  SEVERITY         -> ERNST\n"
        "  OVERALL          -> IN HET GEHEEL\n"
        "  HIERARCHY        -> HIERARCHIE\n"
        "  MASKING          -> MASKERING\n"
        "  STEREO           -> STEREO\n"
        "  GLUE             -> BUS-LIJM\n"
        "  RE-CHECK         -> HERCONTROLE\n"
        "  STATUS           -> STATUS\n"
        "\n"
        "SEVERITY KEYWORDS:\n"
        "  CRITICAL -> KRITIEK | HIGH -> HOOG | MEDIUM -> GEMIDDELD | LOW -> LAAG\n"
        "\n"
        "VERDICT KEYWORDS:\n"
        "  Clean             -> Schoon\n"
        "  No move           -> Geen aanpassing\n"
        "  No changes needed -> Geen wijzigingen nodig\n"
        "  Ready to deliver  -> Klaar voor levering\n"
        "  NOT YET COMPLIANT -> NOG NIET CONFORM\n"
        "\n";

    // Identical to the heading embedded in each table string. Unknown languages receive only this
    // line where a known language's full table would appear.
    const char* const subBlockHeading = "SUB-BLOCK LABELS (use these translations):\n";

    // Fixes the concatenation order as opening, address, exceptions plus header heading, tables,
    // integrity rule, with no separators added. For German this gives directiveOpening +
    // germanAddress + exceptionsAndHeaderHeading + germanTables + integrityRule.
    juce::String expectedDirective (const char* address, const char* tables)
    {
        return juce::String (directiveOpening) + address + exceptionsAndHeaderHeading + tables + integrityRule;
    }
} // namespace

// An empty string from both builders means nothing language-related is added for English or when
// no language is set.
TEST (ReportLanguageDirectives, EnglishAndNoLanguageGiveNothing)
{
    // Only the exact spelling "English" counts here. The third test shows that "english",
    // "ENGLISH" and " English" fall through to the general text instead.
    for (const auto* language : { "English", "" })
    {
        EXPECT_EQ (buildLanguageDirective (language), "") << language;
        EXPECT_EQ (buildOutputLanguageLine (language), "") << language;
    }
}

// Each known language must produce the same directive and the same output line whether it is named
// natively or by its English alias.
TEST (ReportLanguageDirectives, EachKnownLanguageGetsItsWholeDirectiveUnderBothNames)
{
    // lineName is the upper-case English name. Both the native name and the alias map to it; for
    // example "Espanol" and "Spanish" both yield "SPANISH".
    const struct { const char* name; const char* alias; const char* address; const char* tables; const char* lineName; } languages[] {
        { "Deutsch", "German", germanAddress, germanTables, "GERMAN" },
        { "Espanol", "Spanish", spanishAddress, spanishTables, "SPANISH" },
        { "Nederlands", "Dutch", dutchAddress, dutchTables, "DUTCH" },
    };

    for (const auto& l : languages)
    {
        const auto expected = expectedDirective (l.address, l.tables);
        EXPECT_EQ (buildLanguageDirective (l.name), expected) << l.name;
        EXPECT_EQ (buildLanguageDirective (l.alias), expected) << l.alias;

        // The output line does not depend on which of the two names was passed, so one expected
        // line serves both checks below.
        const auto line = juce::String (lineStart) + l.lineName + lineEnd;
        EXPECT_EQ (buildOutputLanguageLine (l.name), line) << l.name;
        EXPECT_EQ (buildOutputLanguageLine (l.alias), line) << l.alias;
    }

    // The exact comparisons above already cover this text. These two checks spell out the blank
    // line between the header table and the sub-block labels, and the trailing ".\n\n" from
    // integrityRule.
    const auto german = buildLanguageDirective ("Deutsch");
    EXPECT_TRUE (german.contains ("  IMPACT                -> EINDRUCK\n\nSUB-BLOCK LABELS"));
    EXPECT_TRUE (german.endsWith (".\n\n"));
}

// Name matching is exact and case-sensitive, with no trimming. A known language in the wrong case
// ("deutsch") or an unsupported one ("French") gets the general directive rather than an empty
// one.
TEST (ReportLanguageDirectives, OtherLanguagesGetTheGeneralPartsOnly)
{
    // No address paragraph and no table rows. The header heading at the end of
    // exceptionsAndHeaderHeading is followed immediately by the sub-block heading, then the
    // integrity rule.
    const juce::String general = juce::String (directiveOpening) + exceptionsAndHeaderHeading + subBlockHeading + integrityRule;
    const auto line = juce::String (lineStart) + "the selected language" + lineEnd;

    // "english", "ENGLISH" and " English" are not treated as English: they get the general text,
    // unlike the exact "English" in the first test.
    for (const auto* language : { "english", "deutsch", "French", "ENGLISH", " English" })
    {
        EXPECT_EQ (buildLanguageDirective (language), general) << language;
        EXPECT_EQ (buildOutputLanguageLine (language), line) << language;
    }
}
} // namespace nuvra
