/*
 * Decides when a Mastering capture ends, and supplies the panel's fixed prompts and notes.
 * watchMasteringEnd runs once per capture tick with the caller's stopCounter and masterFinalised,
 * which it reads and updates from one call to the next; AnalyzeRun::arm resets both. The text
 * functions choose by analysis mode or, through panelLanguageOf, by answer language, with English
 * for any other setting.
 */
#include "chat/CaptureFlow.h"

#include "chat/AnswerHandling.h"

namespace nuvra::CaptureFlow
{
MasteringStep watchMasteringEnd (int ticksSoFar, bool transportPlaying, float masterPeakDb, int& stopCounter,
                                 bool& masterFinalised) noexcept
{
    MasteringStep step;

    // Before tick 166 the watch neither counts nor finalises, so stops or silence this early leave
    // the counter untouched.
    if (ticksSoFar < masteringMinimumTicks)
        return step;

    if (! transportPlaying)
    {
        // Only the first stopped tick finalises the master; later stopped ticks only count, so
        // from a count of 0 the tenth stopped tick ends the capture.
        step.finaliseMaster = ! masterFinalised;
        masterFinalised = true;
        step.ended = ++stopCounter >= stopTicks;
        return step;
    }

    if (masterPeakDb < silenceDb)
    {
        // Finalises only when a fresh count starts; silence that follows a stop which already
        // finalised does not finalise again.
        if (stopCounter == 0 && ! masterFinalised)
        {
            step.finaliseMaster = true;
            masterFinalised = true;
        }

        // The counter is shared: after 20 silent ticks, stopping the transport counts 21, which
        // already passes 10 and ends the capture at once.
        step.ended = ++stopCounter >= silenceTicks;
        return step;
    }

    // Signal during playback clears both, so a later stop or silence counts from zero and
    // finalises again.
    stopCounter = 0;
    masterFinalised = false;
    return step;
}

juce::String selectChannelPrompt (const juce::StringArray& liveChannelNames)
{
    if (liveChannelNames.isEmpty())
        return "No active Reader channels found. Place NUVRA Reader on each channel strip first, then click Analyze.";

    // Names are joined in the order given: {"Kick", "Bass"} gives "Select your channel (Kick,
    // Bass), then click Analyze.".
    return "Select your channel (" + liveChannelNames.joinIntoString (", ") + "), then click Analyze.";
}

juce::String armingPrompt (AnalysisMode mode)
{
    switch (mode)
    {
        case AnalysisMode::mastering:
            return "Play your track from start to finish, then press Stop.\n\nNUVRA analyzes immediately when playback stops. "
                   "Integrated LUFS and LRA require a full playthrough to be accurate.";
        case AnalysisMode::fullMix:
            return "Press play when ready.\n\nNUVRA listens and sends your results automatically when ready.";
        case AnalysisMode::stem:
            return "Press play at the loudest part of your stem.\n\nNUVRA listens and sends your results automatically when ready.";
        case AnalysisMode::spectrum:
        // Views with no capture prompt fall through to the empty string.
        case AnalysisMode::stereoPhase:
        case AnalysisMode::stemsOverview:
            break;
    }

    return {};
}

juce::String disclaimerFor (const juce::String& uiLanguage)
{
    switch (panelLanguageOf (uiLanguage))
    {
        case PanelLanguage::german:
            return "Im Zielbereich ist es richtig; wo Sie darin landen, ist Ihr Sound. NUVRA sagt Ihnen, was technisch abweicht "
                   "und um wie viel. Wie weit Sie dem folgen, ist Ihre kreative Entscheidung.";
        case PanelLanguage::spanish:
            // fromUTF8 reads the escaped bytes; the literal is split after an escape so that a
            // following hex letter is not read as part of that escape.
            return juce::String::fromUTF8 ("Dentro del rango es correcto; d\xc3\xb3nde aterriza dentro de \xc3\xa9l es su sonido. "
                                           "NUVRA le dice qu\xc3\xa9 se desv\xc3\xad" "a t\xc3\xa9" "cnicamente y cu\xc3\xa1nto. "
                                           "Hasta d\xc3\xb3nde seguirlo es su decisi\xc3\xb3n creativa.");
        case PanelLanguage::dutch:
            return "Binnen het bereik is het correct; waar u daarbinnen landt, is uw sound. NUVRA vertelt u wat technisch afwijkt "
                   "en hoeveel. Hoe ver u dat volgt, is uw creatieve keuze.";
        case PanelLanguage::english:
            break;
    }

    // English, and any setting panelLanguageOf does not recognise, ends up here.
    return "In range is correct; where you land inside it is your sound. NUVRA tells you what is technically off and by how "
           "much. How far you follow it is a creative decision.";
}

juce::String languageConfirmation (const juce::String& uiLanguage)
{
    switch (panelLanguageOf (uiLanguage))
    {
        case PanelLanguage::german:
            // The German and Spanish texts carry escaped letters and go through fromUTF8; the
            // Dutch and English texts are plain ASCII.
            return juce::String::fromUTF8 (
                "Sprache auf Deutsch gesetzt. Ich werde alle Antworten auf Deutsch geben (technische Begriffe und Messwerte "
                "bleiben auf Englisch).\n\nHinweis: KI-Modelle sind auf Englisch am st\xc3\xa4rksten. Antworten auf Deutsch "
                "k\xc3\xb6nnen gelegentlich etwas ungenauer ausfallen. Nutzung nach eigenem Ermessen; du kannst jederzeit "
                "zur\xc3\xbc" "ckwechseln.");
        case PanelLanguage::spanish:
            return juce::String::fromUTF8 (
                "Idioma configurado a Espa\xc3\xb1ol. Responder\xc3\xa9 en espa\xc3\xb1ol (los t\xc3\xa9rminos t\xc3\xa9" "cnicos y "
                "las mediciones permanecen en ingl\xc3\xa9s).\n\nNota: los modelos de IA rinden mejor en ingl\xc3\xa9s. Las "
                "respuestas en espa\xc3\xb1ol pueden ser algo menos precisas. \xc3\x9asalo a tu criterio; puedes volver a "
                "cambiar cuando quieras.");
        case PanelLanguage::dutch:
            return "Taal ingesteld op Nederlands. Ik zal alle antwoorden in het Nederlands geven (technische termen en metingen "
                   "blijven Engels).\n\nLet op: AI-modellen presteren het best in het Engels. Antwoorden in het Nederlands "
                   "kunnen soms iets minder nauwkeurig zijn. Gebruik naar eigen inzicht; je kunt altijd terugwisselen.";
        case PanelLanguage::english:
            break;
    }

    return "Language set to English. All responses will be in English.";
}
} // namespace nuvra::CaptureFlow
