/*
 * Paints the panel's parts as layered fills and strokes, back to front: a part's shadow or light
 * lip goes down first, then the body covers all but a sliver of it, and highlights come last. No
 * state is kept between calls; position, size and condition arrive as arguments. Round parts share
 * the disc fills and the clockwise angle convention of pointOnCircle, while buttons and switches
 * hand their words to drawTextAt. Clip and transform changes sit inside ScopedSaveState scopes,
 * but the last colour or gradient set stays on the context, so each function sets its own before
 * it fills.
 */
#include "face/FacePrimitives.h"

#include "editor/PanelLayout.h"
#include "face/FaceStyle.h"

#include <algorithm>
#include <cmath>

namespace vesk::face
{
namespace
{
using juce::Colour;
using juce::ColourGradient;
using juce::Point;
using juce::Rectangle;

const Colour white = juce::Colours::white;
const Colour black = juce::Colours::black;
// Fading gradients end in the hue they start from at zero alpha, so only the opacity changes along
// the ramp.
const Colour clearWhite = juce::Colours::white.withAlpha(0.0f);
const Colour clearBlack = juce::Colours::black.withAlpha(0.0f);

// Pitch less diameter leaves 2.06 units of plate between neighbouring holes; a diameter above the
// pitch would make them overlap.
constexpr float ventPitch = 7.16f;
constexpr float ventHoleDiameter = 5.1f;

// The juce::uint8 parameter selects the 0..255 alpha overload, not the 0..1 float one used
// elsewhere: 0x38 is 56 of 255, about 22 %.
Colour shadowBlack(juce::uint8 alpha) { return juce::Colours::black.withAlpha(alpha); }

// Path form of fillDisc, for shapes that also cast a shadow, since drawDropShadow takes a path.
juce::Path disc(Point<float> centre, float radius)
{
    juce::Path p;
    p.addEllipse(centre.x - radius, centre.y - radius, 2.0f * radius, 2.0f * radius);
    return p;
}

void fillDisc(juce::Graphics& g, Point<float> centre, float radius)
{
    g.fillEllipse(centre.x - radius, centre.y - radius, 2.0f * radius, 2.0f * radius);
}

// The gradient runs exactly from the disc's top to its bottom and stays set as the context's fill
// afterwards.
void fillDiscVertical(juce::Graphics& g, Point<float> centre, float radius, Colour top, Colour bottom)
{
    g.setGradientFill(ColourGradient::vertical(top, centre.y - radius, bottom, centre.y + radius));
    fillDisc(g, centre, radius);
}

} // namespace

void drawDropShadow(juce::Graphics& g, const juce::Path& path, Colour colour, int radius, Point<int> offset)
{
    // juce::DropShadow requires a positive radius. Sizes rounded from a small knob can reach zero:
    // at r = 3, 0.15 r is 0.45, which rounds to 0, and that shadow is left out.
    if (radius <= 0)
        return;
    // The framework masks the shadow over the whole clip; confining the clip to the shadow keeps
    // the cost to the shadow's own area. It blurs at the context's unit resolution, which is soft
    // enough for every shadow here and keeps a large blur's cost independent of the device scale.
    const auto area = (path.getBounds() + offset.toFloat()).expanded(static_cast<float>(radius + 2));
    juce::Graphics::ScopedSaveState saved(g);
    // The integer container rounds outwards, so a fractional edge of the shadow is not cut off.
    g.reduceClipRegion(area.getSmallestIntegerContainer());
    juce::DropShadow(colour, radius, offset).drawForPath(g, path);
}

Point<float> pointOnCircle(Point<float> centre, float radius, float angleDegrees) noexcept
{
    // y grows downwards, hence the minus on the cosine: 0 degrees gives (x, y - radius) and 90
    // degrees gives (x + radius, y).
    const float a = juce::degreesToRadians(angleDegrees);
    return { centre.x + radius * std::sin(a), centre.y - radius * std::cos(a) };
}

void drawPlate(juce::Graphics& g, Rectangle<float> rect, float corner)
{
    juce::Path plate;
    plate.addRoundedRectangle(rect, corner);
    {
        // The opaque plate covers its own shadows: blurring only what shows around it saves
        // nearly all of the largest blur on the face.
        juce::Graphics::ScopedSaveState saved(g);
        // Shrinking by the corner radius on every side keeps the excluded rectangle clear of the
        // rounded corners. Near edges round up and far edges down, so it never reaches past the
        // inner area: 10.3 to 99.6 becomes 11 to 99.
        const auto inner = rect.reduced(corner);
        const juce::Rectangle<int> covered(static_cast<int>(std::ceil(inner.getX())), static_cast<int>(std::ceil(inner.getY())),
                                           static_cast<int>(std::floor(inner.getRight()) - std::ceil(inner.getX())),
                                           static_cast<int>(std::floor(inner.getBottom()) - std::ceil(inner.getY())));
        // A plate no wider or taller than twice its corner has no such inner rectangle, and its
        // shadows are then drawn without the saving.
        if (! covered.isEmpty())
            g.excludeClipRegion(covered);
        // When the repaint area lies wholly inside the covered part, nothing of the shadows can
        // show and both blurs are skipped.
        if (! g.isClipEmpty())
        {
            // A wide, low shadow gives the height above the background; the tight one after it
            // darkens the contact edge.
            drawDropShadow(g, plate, shadowBlack(0x38), 16, { 0, 8 });
            drawDropShadow(g, plate, shadowBlack(0x30), 4, { 0, 2 });
        }
    }

    ColourGradient fill = ColourGradient::vertical(palette::plateTop, rect.getY(), palette::plateBottom,
                                                   rect.getBottom());
    // Stops are fractions of the plate's height: on a plate 400 high, the middle colour sits 200
    // below the top and the low one at 340.
    fill.addColour(0.5, palette::plateMiddle);
    fill.addColour(0.85, palette::plateLow);
    g.setGradientFill(fill);
    g.fillPath(plate);

    juce::Graphics::ScopedSaveState saved(g);
    // Strokes are centred on the outline, so this clip leaves only their inner 1.2 units and the
    // rims never spill onto the shadow.
    g.reduceClipRegion(plate);
    // Past its end a gradient holds its last colour, so from 40 units below the top this stroke is
    // invisible. The dark rim mirrors it, starting 40 units above the bottom.
    g.setGradientFill(ColourGradient::vertical(white.withAlpha(0.95f), rect.getY(), clearWhite, rect.getY() + 40.0f));
    g.strokePath(plate, juce::PathStrokeType(2.4f));
    g.setGradientFill(ColourGradient::vertical(clearBlack, rect.getBottom() - 40.0f, black.withAlpha(0.22f),
                                               rect.getBottom()));
    g.strokePath(plate, juce::PathStrokeType(2.4f));
}

juce::Path windowPath(Rectangle<float> rect)
{
    // Limiting the radius to half the shorter side stops opposite arcs from crossing: a window 16
    // high gets a radius of at most 8.
    const float r = std::min({ layout::windowCorner, rect.getWidth() * 0.5f, rect.getHeight() * 0.5f });
    // max(6, sweep / 3) straight segments per quarter arc.
    const int segments = std::max(6, static_cast<int>(std::lround(90.0 / 3.0)));
    const float l = rect.getX(), t = rect.getY(), rt = rect.getRight(), b = rect.getBottom();

    // Each quarter arc becomes 30 chords of 3 degrees.
    juce::Path p;
    p.startNewSubPath(l + r, t);
    auto corner = [&](Point<float> centre, float startDegrees) {
        for (int i = 1; i <= segments; ++i)
            p.lineTo(pointOnCircle(centre, r, startDegrees + 90.0f * static_cast<float>(i) / static_cast<float>(segments)));
    };
    // Each straight edge ends where the next arc begins, which is why the corner loop starts at i
    // = 1. The start angles 0, 90, 180 and 270 must follow the clockwise order of the edges; the
    // last arc ends back at the starting point.
    p.lineTo(rt - r, t);
    corner({ rt - r, t + r }, 0.0f);
    p.lineTo(rt, b - r);
    corner({ rt - r, b - r }, 90.0f);
    p.lineTo(l + r, b);
    corner({ l + r, b - r }, 180.0f);
    p.lineTo(l, t + r);
    corner({ l + r, t + r }, 270.0f);
    p.closeSubPath();
    return p;
}

// path and rect must describe the same window: the path gives the shape, the rectangle only the
// extent of the gradients.
void drawWindow(juce::Graphics& g, const juce::Path& path, Rectangle<float> rect)
{
    // Both lips are whole copies of the shape, shifted down and up; the opaque body drawn next
    // hides all but a thin edge of each.
    g.setColour(white.withAlpha(0.45f));
    g.fillPath(path, juce::AffineTransform::translation(0.0f, 0.8f));
    g.setColour(black.withAlpha(0.25f));
    g.fillPath(path, juce::AffineTransform::translation(0.0f, -0.7f));

    g.setGradientFill(ColourGradient::vertical(palette::windowTop, rect.getY(), palette::windowBottom, rect.getBottom()));
    g.fillPath(path);

    juce::Graphics::ScopedSaveState saved(g);
    // Only the inner 0.8 of the 1.6 stroke survives this clip, so the glint does not lighten the
    // lips outside.
    g.reduceClipRegion(path);
    g.setGradientFill(ColourGradient::vertical(white.withAlpha(0.1f), rect.getY(), clearWhite, rect.getY() + 14.0f));
    g.strokePath(path, juce::PathStrokeType(1.6f));
}

void drawScrew(juce::Graphics& g, Point<float> c)
{
    g.setColour(white.withAlpha(0.6f));
    // Being 0.1 larger and 0.7 lower than the head, this disc shows as a crescent up to 0.8 deep
    // beneath it and stays hidden at the top.
    fillDisc(g, c.translated(0.0f, 0.7f), 4.6f);
    fillDiscVertical(g, c, 4.5f, palette::screwLight, palette::engraveMid);
    g.setColour(palette::screwSlot);
    g.drawLine(c.x - 2.6f, c.y - 1.6f, c.x + 2.6f, c.y + 1.6f, 1.1f);
}

// With zero rows or columns the loops do not run and nothing is painted.
void drawVentGrid(juce::Graphics& g, Point<float> origin, int columns, int rows)
{
    const float r = ventHoleDiameter * 0.5f;
    // All lips first, then all holes: two path fills and one gradient per hole instead of a
    // state change per hole.
    juce::Path lips;
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j)
            lips.addEllipse(origin.x + ventPitch * static_cast<float>(j) - r,
                            origin.y + ventPitch * static_cast<float>(i) + 0.5f - r, 2.0f * r, 2.0f * r);
    g.setColour(white.withAlpha(0.35f));
    g.fillPath(lips);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j)
        {
            const Point<float> c { origin.x + ventPitch * static_cast<float>(j), origin.y + ventPitch * static_cast<float>(i) };
            // Gradient positions are in layout units, not relative to the shape, so each hole
            // needs its own; a shared one would run across the whole grid.
            g.setGradientFill(ColourGradient::vertical(black, c.y - 2.5f, palette::ventHole, c.y + 2.5f));
            fillDisc(g, c, r);
        }
}

void drawKnobBody(juce::Graphics& g, Point<float> c, float r, bool pressed)
{
    fillDiscVertical(g, c, r, pressed ? palette::knobFace : palette::knobRim, palette::bezelBlack);
    // The visible rim is 5.5 % of the radius but at least 1.4: r = 20 gives 1.4 (5.5 % would be
    // 1.1), r = 40 gives 2.2.
    const float r2 = r - std::max(1.4f, 0.055f * r);
    fillDiscVertical(g, c, r2, pressed ? palette::knobFacePressed : palette::knobFace,
                     pressed ? palette::knobFacePressedLow : palette::knobFaceLow);
    // A radial sheen centred up and to the left of the middle. Its second point sets the reach,
    // about 1.24 r2, and pressing weakens it so the face looks sunk.
    g.setGradientFill(ColourGradient(white.withAlpha(pressed ? 0.02f : 0.07f), c.x - 0.35f * r2, c.y - 0.55f * r2,
                                     clearWhite, c.x + 0.3f * r2, c.y + 0.5f * r2, true));
    fillDisc(g, c, r2);
}

void drawBigKnob(juce::Graphics& g, Point<float> c, float r)
{
    const auto body = disc(c, r);
    // Blur and drop scale with the knob: at r = 40 the wide shadow blurs by 20 and falls 13, the
    // contact shadow blurs by 6 and falls 4.
    drawDropShadow(g, body, shadowBlack(0x8c), juce::roundToInt(0.5f * r), { 0, juce::roundToInt(0.33f * r) });
    drawDropShadow(g, body, shadowBlack(0x99), juce::roundToInt(0.15f * r), { 0, juce::roundToInt(0.1f * r) });

    ColourGradient skirt = ColourGradient::vertical(palette::engraveMid, c.y - r, black, c.y + r);
    skirt.addColour(0.35, palette::bigKnobSkirt);
    g.setGradientFill(skirt);
    g.fillPath(body);

    // The cap leaves 6.5 % of the radius as skirt around it, 2.6 units at r = 40.
    const float r3 = 0.935f * r;
    fillDiscVertical(g, c, r3, palette::screwSlot, palette::bigKnobCapLow);
    g.setGradientFill(ColourGradient(white.withAlpha(0.06f), c.x - 0.3f * r, c.y - 0.55f * r, clearWhite,
                                     c.x + 0.33f * r, c.y + 0.5f * r, true));
    fillDisc(g, c, r3);

    // The gradient is fully clear at the centre's height, so the thin ring catches light on its
    // upper half only.
    g.setGradientFill(ColourGradient::vertical(white.withAlpha(0.16f), c.y - r3, clearWhite, c.y));
    const float rim = r3 - 0.3f;
    g.drawEllipse(c.x - rim, c.y - rim, 2.0f * rim, 2.0f * rim, 0.7f);
}

bool dotLit(int i, int count, float value, float a) noexcept
{
    // Dots spread evenly from -a to a; a single dot sits at -a, which also avoids dividing by
    // zero. With 11 dots and a = 150 the step is 30 degrees, so value 0.5 puts the limit at 0.01
    // and lights dots 0 to 5.
    const float theta = count > 1 ? static_cast<float>(i) * 2.0f * a / static_cast<float>(count - 1) - a : -a;
    // The 0.01 keeps the last dot lit at value 1 despite rounding.
    return theta <= 2.0f * a * value - a + 0.01f;
}

void drawDotRing(juce::Graphics& g, Point<float> c, float ringRadius, int count, float value, float a, float f)
{
    // dotLit does not clamp, so it is done here; NaN becomes 0 and lights just the first dot.
    const float v = clamp01(value);
    juce::Path lit, holes, lips;
    for (int i = 0; i < count; ++i)
    {
        // Must stay the same formula as in dotLit, or dots would light at angles other than where
        // they are drawn.
        const float theta = count > 1 ? static_cast<float>(i) * 2.0f * a / static_cast<float>(count - 1) - a : -a;
        const auto p = pointOnCircle(c, ringRadius, theta);
        if (dotLit(i, count, v, a))
        {
            // Lit dots are 15 % larger than the holes, as if the light spread over the rim.
            const float rl = 1.15f * f;
            lit.addEllipse(p.x - rl, p.y - rl, 2.0f * rl, 2.0f * rl);
        }
        else
        {
            lips.addEllipse(p.x - f, p.y + 0.25f * f - f, 2.0f * f, 2.0f * f);
            holes.addEllipse(p.x - f, p.y - f, 2.0f * f, 2.0f * f);
        }
    }
    // Dots are gathered into one path per look, which needs four draws whatever the count. Lips go
    // before holes so that only their lower edge shows.
    g.setColour(white.withAlpha(0.55f));
    g.fillPath(lips);
    g.setColour(palette::dotHole);
    g.fillPath(holes);
    g.setColour(palette::dotLit);
    g.fillPath(lit);
    g.setColour(palette::dotLitEdge);
    // The edge scales with the dot but never drops below 0.5: f = 1 gives 0.5, f = 2 gives 0.66.
    g.strokePath(lit, juce::PathStrokeType(std::max(0.5f, 0.33f * f)));
}

void drawNeedle(juce::Graphics& g, Point<float> c, float r1, float r2, float angleDegrees, float width, Colour colour)
{
    const auto p1 = pointOnCircle(c, r1, angleDegrees);
    const auto p2 = pointOnCircle(c, r2, angleDegrees);
    juce::Path line;
    line.startNewSubPath(p1);
    line.lineTo(p2);
    g.setColour(black.withAlpha(0.5f));
    // The shadow shows 0.45 on either side. It has flat ends at r1 and r2, while the needle's
    // round caps reach half its width beyond them.
    g.strokePath(line, juce::PathStrokeType(width + 0.9f));
    g.setColour(colour);
    g.strokePath(line, juce::PathStrokeType(width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void drawPillButton(juce::Graphics& g, Rectangle<float> rect, bool on, bool pressed)
{
    const float corner = rect.getHeight() * 0.5f;
    // on takes precedence over pressed, so a lit pill looks the same while held down.
    g.setColour(on ? palette::thumbLight : (pressed ? palette::graphGrey : palette::darkRule));
    g.fillRoundedRectangle(rect, corner);
    if (! on)
    {
        g.setColour(palette::pillEdge);
        // Insetting by half the 0.6 line keeps the outline inside rect.
        g.drawRoundedRectangle(rect.reduced(0.3f), corner, 0.6f);
    }
}

void drawGlass(juce::Graphics& g, Rectangle<float> rect, float alpha)
{
    g.setGradientFill(ColourGradient::vertical(white.withAlpha(alpha), rect.getY(), clearWhite,
                                               rect.getY() + 0.55f * rect.getHeight()));
    // Inset 0.6 with corner 3.8 runs parallel to the 4.4 corner of the toggle body. Below the fade
    // the fill is clear, so covering the full height does no harm.
    g.fillRoundedRectangle(rect.reduced(0.6f), 3.8f);
}

void drawDimmedToggle(juce::Graphics& g, Rectangle<float> rect, const juce::String& text, bool pressed, float blend)
{
    drawToggle(g, rect, text, false, pressed, blend);
    // The layer fades the finished lit button as one image; fading each fill separately would let
    // the glow and bezel show through the body.
    g.beginTransparencyLayer(disabledOpacity);
    drawToggle(g, rect, text, true, pressed, blend);
    g.endTransparencyLayer();
    // The word stays in the unlit ink: the lit ink at this opacity would not read over it.
    const auto shown = pressed ? rect.translated(0.0f, 0.6f) : rect;
    // Position, font and pressed shift must match drawToggle, or this word would appear doubled
    // beside the one beneath.
    drawTextAt(g, text, shown.getCentreX(), shown.getCentreY() + 0.4f, faceFont(fontHeight::button, true, kerning::button),
               palette::unlitInk, juce::Justification::centred);
}

void drawToggle(juce::Graphics& g, Rectangle<float> slotRect, const juce::String& text, bool on, bool pressed, float blend)
{
    const float t = clamp01(blend);
    // A pressed button moves as a whole, with bezel, glow and text all following this shifted
    // rectangle.
    const auto rect = pressed ? slotRect.translated(0.0f, 0.6f) : slotRect;
    const float w = rect.getWidth(), h = rect.getHeight();
    const float cx = rect.getCentreX(), cy = rect.getCentreY();
    auto mix = [t](const palette::AccentPair& pair) { return pair.orange.interpolatedWith(pair.purple, t); };
    // Kept as a lambda because its place in the order differs: first for an unlit button, but
    // after the glow for a lit one, whose middle it covers.
    auto bezel = [&] {
        g.setColour(palette::bezelBlack);
        g.fillRoundedRectangle(rect.expanded(0.8f), 5.0f);
    };

    Colour ink;
    if (! on)
    {
        bezel();
        g.setGradientFill(ColourGradient::vertical(palette::toggleTop, rect.getY(), palette::toggleBottom, rect.getBottom()));
        g.fillRoundedRectangle(rect, 4.4f);
        drawGlass(g, rect, 0.08f);
        ink = palette::unlitInk;
    }
    else
    {
        const auto lit = mix(palette::toggleGlow);
        ink = mix(palette::toggleInk);
        // A zero width would divide by zero in the scale below, and a zero height would flatten
        // the transform to nothing.
        if (w > 0.0f && h > 0.0f)
        {
            // The glow: a circle squeezed into an ellipse reaching 0.78 w sideways and 1.25 h up and down.
            juce::Graphics::ScopedSaveState saved(g);
            const float radius = 0.78f * w;
            // Scaling about the button's centre keeps the glow in place. For 60 × 20 the radius is
            // 46.8 and the vertical factor 25 / 46.8, about 0.53; the gradient is squeezed along
            // with the disc.
            g.addTransform(juce::AffineTransform::scale(1.0f, (1.25f * h) / radius, cx, cy));
            g.setGradientFill(ColourGradient(lit.withAlpha(0.42f), cx, cy, lit.withAlpha(0.0f), cx + radius, cy, true));
            fillDisc(g, { cx, cy }, radius);
        }
        bezel();
        // The bright spot lies one unit below the centre, and the edge colour is reached at about
        // 0.62 w, beyond the sides, so the darkest tone shows mostly towards the corners.
        ColourGradient body(mix(palette::toggleCentre), cx, cy + 1.0f, mix(palette::toggleEdge), cx + 0.62f * w, cy, true);
        body.addColour(0.45, mix({ palette::accentOrange, palette::accentPurple }));
        g.setGradientFill(body);
        g.fillRoundedRectangle(rect, 4.4f);
        g.setColour(mix(palette::toggleRim).withAlpha(0.55f));
        g.drawRoundedRectangle(rect.reduced(0.4f), 4.2f, 0.9f);
        drawGlass(g, rect, 0.3f);
    }
    drawTextAt(g, text, cx, cy + 0.4f, faceFont(fontHeight::button, true, kerning::button), ink,
               juce::Justification::centred);
}

namespace
{
void drawTrack(juce::Graphics& g, Rectangle<float> rect)
{
    g.setColour(palette::trackGrey);
    g.fillRoundedRectangle(rect, rect.getHeight() * 0.5f);
}

juce::Font switchFont() { return faceFont(fontHeight::small, true, kerning::smallBold); }
} // namespace

void drawSwitch(juce::Graphics& g, Rectangle<float> rect, const juce::String& leftText, const juce::String& rightText,
                bool rightSelected, float alpha, Colour thumb)
{
    drawTrack(g, rect);
    const float x = rect.getX(), y = rect.getY(), w = rect.getWidth(), h = rect.getHeight();
    // Each half keeps a margin of 0.8 all round: a switch 80 wide has a thumb 38.4 wide.
    const float thumbW = std::max(0.0f, w * 0.5f - 1.6f);
    const float thumbH = std::max(0.0f, h - 1.6f);
    if (thumbW <= 0.0f || thumbH <= 0.0f)
        return;
    g.setColour(thumb.withMultipliedAlpha(alpha));
    g.fillRoundedRectangle(rightSelected ? x + w * 0.5f + 0.8f : x + 0.8f, y + 0.8f, thumbW, thumbH,
                           std::max(0.0f, h * 0.5f - 0.8f));
    const auto font = switchFont();
    // alpha fades the thumb and the unselected word; the track and the selected word keep full
    // strength.
    const auto unselected = palette::textGrey.withMultipliedAlpha(alpha);
    drawTextAt(g, leftText, x + w * 0.25f, y + h * 0.5f, font, rightSelected ? unselected : palette::inkOnLight,
               juce::Justification::centred);
    drawTextAt(g, rightText, x + w * 0.75f, y + h * 0.5f, font, rightSelected ? palette::inkOnLight : unselected,
               juce::Justification::centred);
}

void drawSegmented(juce::Graphics& g, Rectangle<float> rect, std::initializer_list<const char*> items, int selected,
                   Colour lit, int marked, float alpha)
{
    drawTrack(g, rect);
    const int n = static_cast<int>(items.size());
    // Returning here also protects the division by n below.
    if (n == 0)
        return;
    const float d = rect.getWidth() / static_cast<float>(n);
    const float segW = std::max(0.0f, d - 1.6f);
    const float segH = std::max(0.0f, rect.getHeight() - 1.6f);
    if (segW <= 0.0f || segH <= 0.0f)
        return;
    const auto font = switchFont();
    int i = 0;
    for (const char* item : items)
    {
        // Segments are placed from the index, not by adding up widths: four items over 120 give d
        // = 30, so item 1 starts at 30.8 from the left edge.
        const float left = rect.getX() + static_cast<float>(i) * d + 0.8f;
        Colour ink = (i == marked ? palette::markedGrey : palette::textGrey).withMultipliedAlpha(alpha);
        // Selection overrides the marked colour, and an index outside the items, such as -1,
        // lights nothing.
        if (i == selected)
        {
            g.setColour(lit.withMultipliedAlpha(alpha));
            g.fillRoundedRectangle(left, rect.getY() + 0.8f, segW, segH, segH * 0.5f);
            ink = palette::inkOnLight;
        }
        // Taking the 0.8 margin off again centres the word in its full cell.
        drawTextAt(g, item, left - 0.8f + d * 0.5f, rect.getCentreY(), font, ink, juce::Justification::centred);
        ++i;
    }
}

void drawRatioThumb(juce::Graphics& g, float x, bool pressed)
{
    constexpr float top = layout::ratioCapTop;
    juce::Path shadow;
    shadow.addRoundedRectangle(x - 8.5f, top - 0.5f, 17.0f, 23.0f, 2.6f);
    // A pressed cap has a smaller, closer and fainter shadow, so it seems to sit lower although
    // its body does not move.
    drawDropShadow(g, shadow, black.withAlpha(pressed ? 0.35f : 0.45f), pressed ? 3 : 5, { 0, pressed ? 1 : 3 });

    g.setColour(palette::bezelBlack);
    // The bezel reaches 0.7 beyond the 16 × 22 body on every side and has to be drawn before it.
    g.fillRoundedRectangle(x - 8.7f, top - 0.7f, 17.4f, 23.4f, 2.6f);

    const Rectangle<float> body(x - 8.0f, top, 16.0f, 22.0f);
    ColourGradient across = ColourGradient::horizontal(palette::capSide, body.getX(), palette::capOtherSide, body.getRight());
    across.addColour(0.5, pressed ? palette::capMiddlePressed : palette::capMiddle);
    g.setGradientFill(across);
    g.fillRoundedRectangle(body, 2.0f);
    g.setGradientFill(ColourGradient::vertical(white.withAlpha(0.22f), top, clearWhite, top + 5.0f));
    g.fillRoundedRectangle(body, 2.0f);

    // The two grooves mirror each other about x, from 4.2 to 4.9 on either side.
    g.setColour(black.withAlpha(0.35f));
    g.fillRect(x - 4.9f, top + 2.5f, 0.7f, 17.0f);
    g.fillRect(x + 4.2f, top + 2.5f, 0.7f, 17.0f);
    g.setColour(palette::capLine);
    // Spans x - 0.9 to x + 0.9, so the light line marks the exact fader position.
    g.fillRoundedRectangle(x - 0.9f, top + 2.0f, 1.8f, 18.0f, 0.9f);
}
} // namespace vesk::face
