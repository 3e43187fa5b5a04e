/*
 * Shows one small box that is either a message or a name prompt. showMessage and askName fill the
 * same caption, text and warning flag and make the box visible; asking() tells the two states
 * apart by whether the text field is visible. A plain message is dismissed by the timer, while a
 * warning and a prompt stop any countdown still running from an earlier message, which would
 * otherwise close them. The text field is made at the first prompt and reused after that.
 */
#include "editor/MenuNotice.h"

#include "face/FaceFonts.h"
#include "face/FaceStyle.h"

namespace vesk
{
namespace
{
// In layout units, scaled with the face.
constexpr float padding = 12.0f;
constexpr float captionY = 14.0f;
constexpr float textTop = 24.0f;
constexpr float textHeight = 10.5f;
constexpr float fieldHeight = 20.0f;
constexpr float fieldWidth = 260.0f;
constexpr float corner = 11.0f;
const juce::String hint = juce::String::fromUTF8("Enter saves \xc2\xb7 Esc cancels");
} // namespace

MenuNotice::MenuNotice(juce::LookAndFeel& fieldLook) : look(fieldLook)
{
    setVisible(false);
}

MenuNotice::~MenuNotice()
{
    // The look is only a reference to an object owned elsewhere, so the field lets go of it before
    // it is destroyed.
    if (field != nullptr)
        field->setLookAndFeel(nullptr);
}

void MenuNotice::closeField()
{
    // Hidden, not deleted: this runs inside the field's own Enter and Escape callbacks.
    if (field != nullptr)
        field->setVisible(false);
}

void MenuNotice::showMessage(const juce::String& captionText, const juce::String& message, bool isWarning)
{
    nameHandler = nullptr;
    closeField();
    caption = captionText;
    text = message;
    warning = isWarning;
    setVisible(true);
    toFront(false);
    repaint();
    if (warning)
        stopTimer();
    else
        startTimer(messageSeconds * 1000);
}

void MenuNotice::askName(const juce::String& captionText, std::function<juce::String(const juce::String&)> onName)
{
    stopTimer();
    nameHandler = std::move(onName);
    caption = captionText;
    text = hint;
    warning = false;
    if (field == nullptr)
    {
        field = std::make_unique<juce::TextEditor>();
        field->setLookAndFeel(&look);
        field->setMultiLine(false);
        field->onReturnKey = [this] { commitField(); };
        field->onEscapeKey = [this] { dismiss(); };
        addAndMakeVisible(*field);
    }
    field->setText({}, false);
    field->setVisible(true);
    setVisible(true);
    toFront(false);
    // place() may have run before the field existed, when resized() returns early, so the field
    // gets its bounds and font here.
    resized();
    repaint();
    if (field->isShowing())
        field->grabKeyboardFocus();
}

void MenuNotice::commitField()
{
    if (! nameHandler || ! asking())
        return;
    const auto problem = nameHandler(field->getText());
    if (problem.isEmpty())
    {
        // The handler has shown its own message (or hidden the notice) by now.
        return;
    }
    // The field stays open with what was typed, and the problem replaces the hint below it in the
    // warning style.
    text = problem;
    warning = true;
    repaint();
}

void MenuNotice::dismiss()
{
    stopTimer();
    nameHandler = nullptr;
    closeField();
    setVisible(false);
}

void MenuNotice::place(juce::Rectangle<int> area, float scale)
{
    faceScale = scale;
    setBounds(area);
    // setBounds calls resized only when the size changes; a new scale with an unchanged area must
    // still reach the field.
    resized();
}

void MenuNotice::resized()
{
    if (field == nullptr)
        return;
    const float s = faceScale;
    field->setBounds(juce::Rectangle<float>(padding, textTop, fieldWidth, fieldHeight).transformedBy(juce::AffineTransform::scale(s)).toNearestInt());
    field->applyFontToAllText(face::faceFont(face::fontHeight::valueField * s, false), true);
}

void MenuNotice::paint(juce::Graphics& g)
{
    using namespace face;
    const float s = faceScale;
    const auto bounds = getLocalBounds().toFloat();
    g.setGradientFill(juce::ColourGradient(palette::windowTop, 0.0f, 0.0f, palette::windowBottom, 0.0f, bounds.getBottom(), false));
    g.fillRoundedRectangle(bounds, corner * s);
    g.setColour(palette::pillEdge);
    g.drawRoundedRectangle(bounds.reduced(0.5f), corner * s, 1.0f);

    g.addTransform(juce::AffineTransform::scale(s));
    // From here on drawing is in layout units, so the pixel size is divided by the scale.
    const float width = bounds.getWidth() / s;
    drawTextAt(g, caption, padding, captionY, chipFont(), warning ? palette::warnBrown : palette::accentOrange,
               juce::Justification::left);

    // The text moves below the field while asking: 24 + 20 + 6 = 50 units from the top instead of
    // 24.
    const float top = asking() ? textTop + fieldHeight + 6.0f : textTop;
    g.setColour(warning ? palette::inkOnDark : palette::markedGrey);
    g.setFont(faceFont(textHeight * sizeScale, false));
    g.drawFittedText(text, juce::Rectangle<float>(padding, top, width - 2.0f * padding, bounds.getHeight() / s - top - 6.0f).toNearestInt(),
                     juce::Justification::topLeft, 4, 1.0f);
}

void MenuNotice::mouseDown(const juce::MouseEvent&)
{
    // A click closes a message but leaves a prompt open, so a half-typed name is not lost.
    if (! asking())
        dismiss();
}

bool MenuNotice::keyPressed(const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey)
    {
        dismiss();
        return true;
    }
    return false;
}

void MenuNotice::timerCallback()
{
    dismiss();
}

} // namespace vesk
