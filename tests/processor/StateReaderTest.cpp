// The strict reader of stored states: the forms it takes read exactly as the framework's reader
// read them (on which states were loaded before), with the references expanded; each bound
// takes its limit and refuses one more.

#include "processor/StateReader.h"
#include "support/StateReading.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

namespace vesk::testing
{
namespace
{

bool reads(const std::string& text)
{
    state::StoredElement root;
    return state::readStateXml(text.data(), text.size(), root);
}

const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

TEST(StateReader, AcceptedFormsReadAsTheFrameworkReadsThem)
{
    const std::string entry = "<PARAM id=\"threshold\" value=\"-40.0\"/>";
    const std::pair<const char*, std::string> cases[] = {
        { "the framework's single-line writing", declaration + " <STATE stateVersion=\"3\">" + entry + "</STATE>" },
        { "no declaration", "<STATE a=\"1\">" + entry + "</STATE>" },
        { "declaration with standalone, leading space", "\r\n <?xml version='1.0' encoding='utf-8' standalone='yes' ?>\n<STATE/>" },
        { "declaration with the version only", "<?xml version=\"1.1\"?><STATE/>" },
        { "single quotes and space around '='", "<STATE a = 'x\"y' b\t=\n\"p'q\"/>" },
        { "space, tabs and line breaks kept inside values", "<STATE a=\" x\ty\r\nz \"/>" },
        { "predefined entities and numeric references",
          "<STATE a=\"&amp;&lt;&gt;&quot;&apos;\" b=\"&#65;&#x42;&#x20ac;&#x1F600;&#0009;&#13;\"/>" },
        { "raw UTF-8", "<STATE a=\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"/>" },
        { "repeated attributes: the first counts", "<STATE a=\"1\" b=\"2\" a=\"3\"><PARAM id=\"x\" id=\"y\"/></STATE>" },
        { "no space between attributes", "<STATE a=\"1\"b=\"2\"/>" },
        { "line breaks between elements, space in closing tags",
          "<STATE>\r\n  <PARAM id=\"a\"></PARAM >\n  <PARAM id=\"b\" />\n</STATE\n>" },
        { "nested entries", "<STATE><PARAM id=\"a\"><EXTRA k=\"v\"><DEEPER/></EXTRA></PARAM></STATE>" },
        { "the other slot's entries in a SLOT", "<STATE stateVersion=\"4\" activeSlot=\"1\">" + entry + "<SLOT>" + entry + "</SLOT></STATE>" },
        { "what follows the document element is not read", "<STATE a=\"1\"/><PARAM id=\"x\"/>junk" },
        { "names with digits, dots, dashes, colons", "<STATE x.y-z:9=\"1\" _u=\"2\"><ns:P-1.a/></STATE>" },
    };
    for (const auto& c : cases)
    {
        const auto block = wrapXmlText(c.second);
        const auto ours = state::readWrappedState(block.getData(), static_cast<int>(block.getSize()));
        ASSERT_TRUE(ours.isValid()) << c.first;
        EXPECT_TRUE(sameReading(ours, frameworkReading(block.getData(), static_cast<int>(block.getSize()))))
            << c.first << ": read as\n" << ours.toXmlString();
    }

    // The references, spelled out independently of the framework.
    const auto block = wrapXmlText(cases[6].second);
    const auto tree = state::readWrappedState(block.getData(), static_cast<int>(block.getSize()));
    EXPECT_EQ(tree["a"].toString(), juce::String("&<>\"'"));
    EXPECT_EQ(tree["b"].toString(), juce::String::fromUTF8("AB\xe2\x82\xac\xf0\x9f\x98\x80\t\r"));
}

TEST(StateReader, BinaryAttributesAreRefusedWhateverTheirText)
{
    // The framework writes a memory block as a "base64:" attribute; a state holds none, and the
    // framework's decoder would allocate whatever size the text states.
    for (const char* text : { "<STATE base64:x=\"-1.A\"/>", "<STATE base64:x=\"2000000000.A\"/>",
                              "<STATE base64:x=\"\"/>", "<STATE base64:=\"1.AB\"/>",
                              "<STATE><PARAM id=\"mix\" base64:value=\"1.AB\"/></STATE>" })
    {
        state::StoredElement root;
        ASSERT_TRUE(state::readStateXml(text, std::strlen(text), root)) << text;
        EXPECT_FALSE(state::toValueTree(root).isValid()) << text;
    }
    // A name that merely contains the word is an ordinary attribute.
    state::StoredElement root;
    const std::string plain = "<STATE x.base64:y=\"1.AB\"/>";
    ASSERT_TRUE(state::readStateXml(plain.data(), plain.size(), root));
    EXPECT_TRUE(state::toValueTree(root).isValid());
}

TEST(StateReader, WrappingIsReadAsTheFrameworkWritesIt)
{
    const std::string text = "<STATE a=\"1\"/>";
    // The stated length, the data's end and a zero byte each end the text.
    auto cutByLength = wrapXmlText(text + "<junk");
    cutByLength.copyFrom(std::array<uint8_t, 4> { static_cast<uint8_t>(text.size()), 0, 0, 0 }.data(), 4, 4);
    auto cutByZero = wrapXmlText(text + std::string(1, '\0') + "\xff\xfe");
    auto longStatedLength = wrapXmlText(text);
    longStatedLength.copyFrom(std::array<uint8_t, 4> { 0xff, 0xff, 0xff, 0x7f }.data(), 4, 4);
    for (const auto* block : { &cutByLength, &cutByZero, &longStatedLength })
        EXPECT_TRUE(state::readWrappedState(block->getData(), static_cast<int>(block->getSize())).hasType("STATE"));

    // Refused, saying why.
    auto negativeLength = wrapXmlText(text);
    negativeLength.copyFrom(std::array<uint8_t, 4> { 0xff, 0xff, 0xff, 0xff }.data(), 4, 4);
    auto otherMagic = wrapXmlText(text);
    otherMagic[0] = 0x57;
    juce::MemoryBlock headerOnly(wrapXmlText(text).getData(), 8);
    const auto cutText = wrapXmlText("<STATE a=\"1\"");
    const auto binary = wrapXmlText("<STATE base64:x=\"1.AB\"/>");
    const std::pair<const juce::MemoryBlock*, state::Refusal> refused[] = {
        { &negativeLength, state::Refusal::noText },    { &otherMagic, state::Refusal::notWrapped },
        { &headerOnly, state::Refusal::notWrapped },    { &cutText, state::Refusal::notStoredXml },
        { &binary, state::Refusal::binaryAttribute },
    };
    for (const auto& [block, reason] : refused)
    {
        auto why = state::Refusal::none;
        EXPECT_FALSE(state::readWrappedState(block->getData(), static_cast<int>(block->getSize()), why).isValid());
        EXPECT_EQ(why, reason);
    }
    auto why = state::Refusal::none;
    EXPECT_FALSE(state::readWrappedState(nullptr, 100, why).isValid());
    EXPECT_EQ(why, state::Refusal::noData);
    // The text without the wrapping reads as inside it.
    EXPECT_TRUE(state::readStateText(text.data(), text.size(), why).hasType("STATE"));
    EXPECT_EQ(why, state::Refusal::none);
}

/** `count` nested elements inside the root: depth count + 1. */
std::string nested(int count)
{
    std::string text = "<STATE>";
    for (int i = 0; i < count; ++i)
        text += "<a>";
    for (int i = 0; i < count; ++i)
        text += "</a>";
    return text + "</STATE>";
}

std::string entries(int count)
{
    std::string text = "<STATE>";
    for (int i = 0; i < count; ++i)
        text += "<P/>";
    return text + "</STATE>";
}

std::string attributes(int count)
{
    std::string text = "<STATE";
    for (int i = 0; i < count; ++i)
        text += " a" + std::to_string(i) + "=\"\"";
    return text + "/>";
}

std::string valueOf(size_t bytes, const std::string& unit = "x")
{
    std::string value;
    while (value.size() + unit.size() <= bytes)
        value += unit;
    value.append(bytes - value.size(), 'x');
    return "<STATE v=\"" + value + "\"/>";
}

std::string nameOf(size_t bytes)
{
    return "<STATE " + std::string(bytes, 'n') + "=\"1\"/>";
}

std::string paddedTo(size_t bytes)
{
    const std::string head = "<STATE>";
    const std::string tail = "</STATE>";
    return head + std::string(bytes - head.size() - tail.size(), ' ') + tail;
}

TEST(StateReader, EachBoundTakesItsLimitAndRefusesOneMore)
{
    struct Bound
    {
        const char* what;
        std::string atLimit;
        std::string beyond;
    };
    const Bound bounds[] = {
        { "depth", nested(state::maxStoredDepth - 1), nested(state::maxStoredDepth) },
        { "elements", entries(state::maxStoredElements - 1), entries(state::maxStoredElements) },
        { "attributes on an element", attributes(state::maxAttributesPerElement), attributes(state::maxAttributesPerElement + 1) },
        { "attribute bytes", valueOf(state::maxAttributeBytes), valueOf(state::maxAttributeBytes + 1) },
        { "attribute bytes, counted before expansion", valueOf(state::maxAttributeBytes, "&amp;"),
          valueOf(state::maxAttributeBytes + 1, "&amp;") },
        { "name bytes", nameOf(state::maxNameBytes), nameOf(state::maxNameBytes + 1) },
        { "text bytes", paddedTo(state::maxStateTextBytes), paddedTo(state::maxStateTextBytes + 1) },
    };
    for (const auto& bound : bounds)
    {
        EXPECT_TRUE(reads(bound.atLimit)) << bound.what << " at the limit";
        EXPECT_FALSE(reads(bound.beyond)) << bound.what << " one beyond";
    }
}

} // namespace
} // namespace vesk::testing
