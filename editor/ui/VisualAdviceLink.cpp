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
        const VisualRowsSources sources { chat.mode,           chat.channel,          chat.stemChannel,        chat.captureGenre,
                                          chat.stemSnapshots,  chat.fullMixSnapshots, chat.masteringSnapshot, chat.hasMasteringSnapshot,
                                          processor.getChosenStemTypes() };
        auto content = VisualRows::build (sources, ToleranceStore::instance());

        if (content.emptyText.isNotEmpty())
            view.clearAdvice (content.emptyText);
        else
            view.setAdviceData (content.title, std::move (content.rows), content.subtitle, std::move (content.bars), content.footer);
    });

    return view;
}
} // namespace nuvra
