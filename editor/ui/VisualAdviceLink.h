#pragma once

#include "chat/ui/ChatComponent.h"
#include "editor/ui/VisualAdvicePanel.h"

namespace nuvra
{
/** Gives the chat panel its VISUAL view: a VisualAdvicePanel whose 700 ms tick runs the panel's
    status refresh and whose content is rebuilt from the panel's last analyses against the tolerance
    store and the stem-type choices of `processor`'s project. The chat panel owns the view; returns
    it for the caller's convenience. */
VisualAdvicePanel& attachVisualAdvice (ChatComponent& chat, NuvraAudioProcessor& processor);
} // namespace nuvra
