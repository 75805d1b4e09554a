/*
 * Implements the view-test helpers. A fixture points HOME and the XDG folders at a temporary home
 * for each test and resets process-wide UI state at both ends. A loop pumps the message queue
 * until a condition holds. Menu helpers find items through their accessibility handlers. Snapshot
 * and pixel probes work on images painted from components. pickMenuItem and CrowdedMenu both act
 * on the visible menu-item children of the current modal component, so they work on whatever menu
 * is open at that moment.
 */
#include "helpers/GuiTestKit.h"

#include "look/LogoImage.h"
#include "look/ThemePalette.h"

#include <vector>

namespace nuvra::test
{
void resetProcessUiState()
{
    applySchemePalette (NuvraColourScheme::dark);
    globalFontScale = 1.0f;
    setLogoDataForTesting (nullptr, 0);
}

// home is declared before these variables, so its folder exists when they are set, and the
// variables are restored before the folder goes on destruction.
GuiFixture::GuiFixture()
    : homeVariable ("HOME", home.folder.getFullPathName().toRawUTF8()),
      configVariable ("XDG_CONFIG_HOME", home["config"].getFullPathName().toRawUTF8()),
      dataVariable ("XDG_DATA_HOME", home["data"].getFullPathName().toRawUTF8())
{
    resetProcessUiState();
}

GuiFixture::~GuiFixture()
{
    // Dismiss anything a test left open before the folders go.
    juce::PopupMenu::dismissAllActiveMenus();
    resetProcessUiState();
}

bool pumpUntil (const std::function<bool()>& condition, int limitMs)
{
    // The deadline is kept on the millisecond counter; with limitMs at 30000, the loop makes at
    // most about 3000 passes of 10 ms.
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) limitMs;

    while (! condition())
    {
        // Past the deadline the condition is checked once more, so a change made during the last
        // pass still counts.
        if (juce::Time::getMillisecondCounter() > end)
            return condition();

        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }

    return true;
}

bool bringToForeground (juce::Component& window, int limitMs)
{
    if (! window.isOnDesktop())
        window.addToDesktop (0);

    window.setVisible (true);
    window.toFront (true);
    // Succeeds only when the process reports itself in the foreground within limitMs; a window
    // already on the desktop is not added again.
    return pumpUntil ([] { return juce::Process::isForegroundProcess(); }, limitMs);
}

//==================================================================================================
namespace
{
/** The items of `menu` that a user can see, in their order, with their accessibility handlers. */
std::vector<std::pair<juce::Component*, juce::AccessibilityHandler*>> menuItemsOf (juce::Component& menu)
{
    std::vector<std::pair<juce::Component*, juce::AccessibilityHandler*>> items;

    // Hidden children and children with any other role are skipped, so the list matches what the
    // menu shows.
    for (auto* child : menu.getChildren())
        if (auto* handler = child->getAccessibilityHandler(); handler != nullptr && child->isVisible()
                                                              && handler->getRole() == juce::AccessibilityRole::menuItem)
            items.emplace_back (child, handler);

    return items;
}
} // namespace

juce::Component* findOpenMenu()
{
    return juce::Component::getCurrentlyModalComponent();
}

bool pickMenuItem (const juce::String& text)
{
    auto* menu = findOpenMenu();

    if (menu == nullptr)
        return false;

    for (auto& [item, handler] : menuItemsOf (*menu))
        if (handler->getTitle() == text)
            return handler->getActions().invoke (juce::AccessibilityActionType::press);

    return false;
}

CrowdedMenu::CrowdedMenu (juce::Component& menu)
{
    const auto items = menuItemsOf (menu);

    // With no items the pointer is left where it is, and isCrowded stays false.
    if (! items.empty())
        pointerPlaced = movePointerTo (items.front().first->getScreenBounds().getCentre());

    beside = std::make_unique<ForeignWindow> (ForeignWindow::besideOf (menu.getScreenBounds()));

    // The menu checks the pointer 20 times a second: a few checks see it resting on the item.
    pumpUntil ([] { return false; }, 250);
}

juce::Image renderComponent (juce::Component& component)
{
    // jmax gives a zero-sized component a 1 by 1 image instead of an empty one.
    juce::Image image (juce::Image::ARGB, juce::jmax (1, component.getWidth()), juce::jmax (1, component.getHeight()), true);
    juce::Graphics g (image);
    component.paintEntireComponent (g, true);
    return image;
}

juce::File writeSnapshot (const juce::Image& image, const juce::String& name)
{
    const auto file = artefactDirectory().getChildFile (name + ".png");
    // FileOutputStream writes after any existing content, so an old snapshot is deleted first, to
    // be replaced rather than extended.
    file.deleteFile();
    juce::FileOutputStream out (file);

    if (! (out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out)))
        ADD_FAILURE() << "cannot write " << file.getFullPathName();

    return file;
}

juce::Image snapshot (juce::Component& component, const juce::String& name)
{
    auto image = renderComponent (component);
    writeSnapshot (image, name);
    return image;
}

bool coloursClose (juce::Colour a, juce::Colour b, int tolerance)
{
    // Alpha is not compared.
    return std::abs ((int) a.getRed() - (int) b.getRed()) <= tolerance
        && std::abs ((int) a.getGreen() - (int) b.getGreen()) <= tolerance
        && std::abs ((int) a.getBlue() - (int) b.getBlue()) <= tolerance;
}

float shareOfColour (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance)
{
    area = area.getIntersection (image.getBounds());

    // An area outside the image yields 0 instead of dividing by zero.
    if (area.isEmpty())
        return 0.0f;

    int matching = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            matching += coloursClose (image.getPixelAt (x, y), colour, tolerance) ? 1 : 0;

    // 25 matching pixels in a 10 by 10 area give 0.25.
    return (float) matching / (float) (area.getWidth() * area.getHeight());
}

int countPixelsUnlike (const juce::Image& image, juce::Rectangle<int> area, juce::Colour background, int tolerance)
{
    area = area.getIntersection (image.getBounds());
    int count = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += coloursClose (image.getPixelAt (x, y), background, tolerance) ? 0 : 1;

    return count;
}

::testing::AssertionResult pixelIs (const juce::Image& image, int x, int y, juce::Colour expected, int tolerance)
{
    const auto actual = image.getPixelAt (x, y);

    if (coloursClose (actual, expected, tolerance))
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << actual.toDisplayString (false)
                                         << ", expected " << expected.toDisplayString (false);
}
} // namespace nuvra::test
