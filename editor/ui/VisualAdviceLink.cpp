/*
 * Makes a VisualAdvicePanel, hands it to the chat with a rebuild function and returns a reference
 * to it. Each rebuild gathers the session's mode, channels, genre and snapshots with the
 * processor's stem-type choices, builds rows through VisualRows against the tolerance store, and
 * shows either those rows or the empty text.
 */
#include "editor/ui/VisualAdviceLink.h"

#include "editor/VisualRows.h"
#include "processor/NuvraAudioProcessor.h"

namespace nuvra
{
VisualAdvicePanel& attachVisualAdvice (ChatComponent& chat, NuvraAudioProcessor& processor)
{
    auto panel = std::make_unique<VisualAdvicePanel>();
    auto& view = *panel;
    view.onTick = [&chat] { chat.refreshStatus(); };

    // Rebuilt from scratch on every call, so the rows follow the latest snapshots, genre and table.
    chat.setVisualView (std::move (panel), [&chat, &processor, &view]
    {
        const auto& session = chat.getSession();
        const auto& state = session.getBuilderState();
        const VisualRowsSources sources { session.getMode(), session.getChannel(),    session.getStemChannel(),  state.genre,
                                          state.stemSnapshots, state.fullMixSnapshots, state.masteringSnapshot, state.hasMasteringSnapshot,
                                          processor.getChosenStemTypes() };
        auto content = VisualRows::build (sources, ToleranceStore::instance());

        // A non-empty emptyText wins over anything built alongside it.
        if (content.emptyText.isNotEmpty())
            view.clearAdvice (content.emptyText);
        else
            view.setAdviceData (content.title, std::move (content.rows), content.subtitle, std::move (content.bars), content.footer);
    });

    return view;
}
} // namespace nuvra
