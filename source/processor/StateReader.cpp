/*
 * Turns stored bytes into a value tree in three steps: the binary wrapping is taken off, the XML
 * text is parsed into plain StoredElement records, and those are converted to a juce::ValueTree.
 * The text is checked as UTF-8 in full before parsing, so the cursor can work byte by byte. The
 * first violation ends the reading and yields an invalid tree. The refusal reason is set ahead of
 * each test, so an early return already carries the right one.
 */
#include "processor/StateReader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <utility>

namespace vesk::state
{

namespace
{

constexpr uint32_t wrappingMagic = 0x21324356;
// Four bytes of magic number followed by four bytes of text length, both little-endian.
constexpr int wrappingHeaderBytes = 8;
constexpr uint32_t largestCodePoint = 0x10ffff;
constexpr const char* base64Prefix = "base64:";

bool isXmlSpace(uint8_t c) noexcept
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool isNameStart(uint8_t c) noexcept
{
    // ASCII only, so a name holding any byte from 0x80 up is refused. The colon is allowed, which
    // lets a prefixed attribute name parse here and be judged later in toValueTree.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':';
}

bool isNameChar(uint8_t c) noexcept
{
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

bool isSurrogate(uint32_t codePoint) noexcept
{
    return codePoint >= 0xd800 && codePoint <= 0xdfff;
}

/** Whether the bytes are well-formed UTF-8: no stray or missing continuation bytes, no overlong
    forms, no surrogates, nothing above U+10FFFF. */
bool isWellFormedUtf8(const uint8_t* text, size_t length) noexcept
{
    size_t i = 0;
    while (i < length)
    {
        const uint8_t lead = text[i];
        if (lead < 0x80)
        {
            ++i;
            continue;
        }
        // The lead byte decides how many continuation bytes follow, gives the top bits of the code
        // point, and sets the smallest value that needs this length.
        size_t continuation = 0;
        uint32_t codePoint = 0;
        uint32_t smallest = 0;
        if ((lead & 0xe0) == 0xc0)
        {
            continuation = 1;
            codePoint = lead & 0x1fu;
            smallest = 0x80;
        }
        else if ((lead & 0xf0) == 0xe0)
        {
            continuation = 2;
            codePoint = lead & 0x0fu;
            smallest = 0x800;
        }
        else if ((lead & 0xf8) == 0xf0)
        {
            continuation = 3;
            codePoint = lead & 0x07u;
            smallest = 0x10000;
        }
        else
        {
            // A continuation byte without a lead (0x80 to 0xbf) or a byte from 0xf8 up ends here.
            return false;
        }
        // Checked before the continuation bytes are touched; i is below length, so the subtraction
        // cannot wrap.
        if (length - i - 1 < continuation)
            return false;
        for (size_t k = 1; k <= continuation; ++k)
        {
            if ((text[i + k] & 0xc0) != 0x80)
                return false;
            // Each continuation byte adds six bits: E2 82 AC goes 0x02, 0x82, 0x20AC.
            codePoint = (codePoint << 6) | (text[i + k] & 0x3fu);
        }
        // The smallest value catches overlong forms: C0 80 decodes to 0, which is below 0x80.
        if (codePoint < smallest || codePoint > largestCodePoint || isSurrogate(codePoint))
            return false;
        i += continuation + 1;
    }
    return true;
}

// Expects a code point already checked for range and surrogates, as readReference does. U+00E9,
// for example, takes the two-byte branch and gives C3 A9.
void appendUtf8(std::string& out, uint32_t codePoint)
{
    if (codePoint < 0x80)
    {
        out += static_cast<char>(codePoint);
    }
    else if (codePoint < 0x800)
    {
        out += static_cast<char>(0xc0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3f));
    }
    else if (codePoint < 0x10000)
    {
        out += static_cast<char>(0xe0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (codePoint & 0x3f));
    }
    else
    {
        out += static_cast<char>(0xf0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (codePoint & 0x3f));
    }
}

int hexDigitValue(uint8_t c) noexcept
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // Not a hex digit; readReference refuses the text on a negative digit.
    return -1;
}

/** A cursor over the text. Every read checks the end first, so no read passes it; each returns
    false on the first thing that is not of the stored form. */
struct Reader
{
    const uint8_t* position;
    const uint8_t* end;
    // Held by reference, so the bounds must outlive the reader.
    const XmlBounds& bounds;
    // Counts elements over the whole text, not per level.
    int elements = 0;

    bool atEnd() const noexcept { return position == end; }
    bool next(char c) const noexcept { return position != end && *position == static_cast<uint8_t>(c); }

    bool startsWith(const char* literal) const noexcept
    {
        // The length test comes first so that memcmp stays inside the text. The cursor does not
        // move.
        const size_t n = std::strlen(literal);
        return static_cast<size_t>(end - position) >= n && std::memcmp(position, literal, n) == 0;
    }

    bool skipSpace() noexcept
    {
        const auto* start = position;
        while (position != end && isXmlSpace(*position))
            ++position;
        // Tells whether there was any space, which only the declaration insists on.
        return position != start;
    }

    bool expect(char c) noexcept
    {
        // The cursor stays put on a mismatch, so this also serves to test for an optional
        // character, such as the 'x' of a hexadecimal reference.
        if (! next(c))
            return false;
        ++position;
        return true;
    }

    bool readName(std::string& name)
    {
        if (atEnd() || ! isNameStart(*position))
            return false;
        const auto* start = position;
        while (position != end && isNameChar(*position))
            ++position;
        // The name is measured before it is copied, so an overlong one is never stored.
        if (static_cast<size_t>(position - start) > bounds.nameBytes)
            return false;
        name.assign(reinterpret_cast<const char*>(start), static_cast<size_t>(position - start));
        return true;
    }

    /** A reference after its '&': one of the five predefined entities or a numeric character
        reference to a Unicode scalar value other than 0, always closed by ';'. */
    bool readReference(std::string& out)
    {
        static constexpr std::pair<const char*, char> entities[] = {
            { "amp;", '&' }, { "lt;", '<' }, { "gt;", '>' }, { "quot;", '"' }, { "apos;", '\'' },
        };
        // Without '#' it must be a named entity. The table's names include the ';', so an unclosed
        // one matches nothing and is refused.
        if (! expect('#'))
        {
            for (const auto& entity : entities)
            {
                if (startsWith(entity.first))
                {
                    position += std::strlen(entity.first);
                    out += entity.second;
                    return true;
                }
            }
            return false;
        }
        // Only a lower-case 'x' marks hexadecimal; an upper-case one is then met as a bad decimal
        // digit and refused.
        const bool hex = expect('x');
        uint32_t codePoint = 0;
        int digits = 0;
        while (! atEnd() && *position != ';')
        {
            const int digit = hex ? hexDigitValue(*position) : (*position >= '0' && *position <= '9' ? *position - '0' : -1);
            if (digit < 0)
                return false;
            // For "&#x41;" the digits give 4, then 4 * 16 + 1 = 65, the letter A. The value before
            // each step is at most 0x10ffff, so the largest result, 0x10ffffff, fits in 32 bits.
            codePoint = codePoint * (hex ? 16u : 10u) + static_cast<uint32_t>(digit);
            if (codePoint > largestCodePoint)
                return false; // also keeps the sum from overflowing, however many digits follow
            ++digits;
            ++position;
        }
        // The digit count refuses "&#;", which would otherwise look the same as a reference to 0.
        if (! expect(';') || digits == 0 || codePoint == 0 || isSurrogate(codePoint))
            return false;
        appendUtf8(out, codePoint);
        return true;
    }

    /** An attribute value in double or single quotes. A raw '<' or a control character other
        than white space is refused, as in XML; white space is kept as stored. */
    bool readQuoted(std::string& value)
    {
        if (! next('"') && ! next('\''))
            return false;
        // The value must close with the quote it opened with; the other kind is an ordinary
        // character inside it.
        const uint8_t quote = *position++;
        const auto* start = position;
        while (! atEnd() && *position != quote)
        {
            // The bound counts bytes as stored, not as decoded: "&amp;" counts five though it adds
            // one character.
            if (static_cast<size_t>(position - start) >= bounds.attributeBytes)
                return false;
            const uint8_t c = *position;
            if (c == '<' || (c < 0x20 && ! isXmlSpace(c)))
                return false;
            if (c == '&')
            {
                ++position;
                if (! readReference(value))
                    return false;
                continue;
            }
            value += static_cast<char>(c);
            ++position;
        }
        // A reference can start below the bound and end beyond it, since the cursor moves several
        // bytes at once. With a bound of 10, "&amp;" starting at offset 9 ends at 14 and is caught
        // here.
        if (static_cast<size_t>(position - start) > bounds.attributeBytes)
            return false;
        return expect(static_cast<char>(quote));
    }

    /** The XML declaration: version 1.x, then optionally encoding UTF-8, then optionally
        standalone yes or no. */
    bool readDeclaration()
    {
        static constexpr const char* order[] = { "version", "encoding", "standalone" };
        // The caller has already matched these characters.
        position += std::strlen("<?xml");
        // Index in the order above of the first attribute still permitted; it stays 0 until the
        // version has been read.
        size_t nextAllowed = 0;
        for (;;)
        {
            const bool spaced = skipSpace();
            if (startsWith("?>"))
            {
                position += 2;
                // A declaration that ends without a version is refused.
                return nextAllowed > 0;
            }
            std::string name;
            std::string value;
            if (! spaced || ! readName(name))
                return false;
            skipSpace();
            if (! expect('='))
                return false;
            skipSpace();
            if (! readQuoted(value))
                return false;
            // The search starts at the first permitted name, so a repeated or out-of-order one
            // runs off the end. After version and standalone nextAllowed is 3, and a later
            // encoding is refused.
            size_t index = nextAllowed;
            while (index < std::size(order) && name != order[index])
                ++index;
            // The second condition refuses a declaration whose first attribute is not the version.
            if (index == std::size(order) || (index > 0 && nextAllowed == 0))
                return false;
            // At least three characters, so "1.0" passes and "1." does not.
            const bool valid = index == 0 ? value.size() >= 3 && value.compare(0, 2, "1.") == 0
                                                && std::all_of(value.begin() + 2, value.end(), [](char c) { return c >= '0' && c <= '9'; })
                               : index == 1 ? juce::String(value).equalsIgnoreCase("UTF-8")
                                            : value == "yes" || value == "no";
            if (! valid)
                return false;
            nextAllowed = index + 1;
        }
    }

    /** An element, its attributes and children; the cursor stands on its '<'. Recursion is
        bounded by the depth bound. */
    bool readElement(StoredElement& element, int depth)
    {
        // The root has depth 1. The element is counted before anything is stored for it, so the
        // bound limits the total work across all levels.
        if (depth > bounds.depth || ++elements > bounds.elements)
            return false;
        // Both callers have checked that a '<' and a name start stand here.
        ++position; // '<'
        if (! readName(element.tag))
            return false;

        for (;;)
        {
            skipSpace(); // the framework's reader never demanded space between attributes
            if (startsWith("/>"))
            {
                position += 2;
                return true;
            }
            if (expect('>'))
                break;
            StoredAttribute attribute;
            if (! readName(attribute.name))
                return false;
            skipSpace();
            if (! expect('='))
                return false;
            skipSpace();
            if (! readQuoted(attribute.value))
                return false;
            // The first of repeated names counts: the value tree has always read the first.
            const bool repeated = std::any_of(element.attributes.begin(), element.attributes.end(),
                                              [&](const StoredAttribute& a) { return a.name == attribute.name; });
            // A repeated attribute must still be well formed, but it is dropped before the count
            // below and so does not use up the bound.
            if (repeated)
                continue;
            if (static_cast<int>(element.attributes.size()) >= bounds.attributesPerElement)
                return false;
            element.attributes.push_back(std::move(attribute));
        }

        for (;;)
        {
            skipSpace();
            // Only elements and white space inside an element: text, references, comments,
            // CDATA and processing instructions are not part of a state.
            if (! next('<') || end - position < 2)
                return false;
            if (position[1] == '/')
            {
                position += 2;
                std::string closing;
                if (! readName(closing) || closing != element.tag)
                    return false;
                skipSpace();
                return expect('>');
            }
            if (! isNameStart(position[1]))
                return false;
            // The child is filled in place. The recursive call adds only to the child's own lists,
            // so the reference to it stays valid meanwhile.
            element.children.emplace_back();
            if (! readElement(element.children.back(), depth + 1))
                return false;
        }
    }
};

} // namespace

bool readStateXml(const char* text, size_t length, StoredElement& root)
{
    // The temporary bounds live until the call returns, which covers the reader's reference to
    // them.
    return readStoredXml(text, length, XmlBounds {}, root);
}

bool readStoredXml(const char* text, size_t length, const XmlBounds& bounds, StoredElement& root)
{
    if (text == nullptr || length > bounds.textBytes)
        return false;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    // Covers the whole text up front; the reader afterwards copies bytes above 0x7f into values
    // without looking at them again.
    if (! isWellFormedUtf8(bytes, length))
        return false;

    Reader reader { bytes, bytes + length, bounds };
    reader.skipSpace();
    if (reader.startsWith("<?xml") && ! reader.readDeclaration())
        return false;
    reader.skipSpace();
    // Sets up what readElement relies on: the cursor on a '<' with a name start after it. An empty
    // text, or one of white space only, is refused here.
    if (reader.end - reader.position < 2 || ! reader.next('<') || ! isNameStart(reader.position[1]))
        return false;
    // Clears what an earlier read left in root. After a failure further on it may be partly
    // filled, so its content counts only when the result is true.
    root = {};
    // Reading stops at the end of the root element; what follows it has passed only the UTF-8
    // check.
    return reader.readElement(root, 1);
}

juce::ValueTree toValueTree(const StoredElement& element)
{
    // Lengths are passed in bytes, as fromUTF8 expects. readName guarantees a tag of at least one
    // character, which an Identifier needs.
    juce::ValueTree tree { juce::Identifier(juce::String::fromUTF8(element.tag.data(), static_cast<int>(element.tag.size()))) };
    for (const auto& attribute : element.attributes)
    {
        // One such attribute at any depth refuses the entire state, because each level passes the
        // invalid tree up to its caller.
        if (attribute.name.compare(0, std::strlen(base64Prefix), base64Prefix) == 0)
            return {};
        const juce::Identifier id { juce::String::fromUTF8(attribute.name.data(), static_cast<int>(attribute.name.size())) };
        // Every value is stored as a string, numbers included; turning them into numbers is left
        // to the code that uses the tree.
        tree.setProperty(id, juce::String::fromUTF8(attribute.value.data(), static_cast<int>(attribute.value.size())), nullptr);
    }
    for (const auto& child : element.children)
    {
        auto childTree = toValueTree(child);
        if (! childTree.isValid())
            return {};
        tree.appendChild(childTree, nullptr);
    }
    return tree;
}

bool startsWrapped(const void* data, size_t sizeInBytes) noexcept
{
    // The size test keeps the four-byte read inside the data. The bytes are taken as little-endian
    // whatever the machine's own order.
    return data != nullptr && sizeInBytes >= sizeof(uint32_t)
        && juce::ByteOrder::littleEndianInt(data) == wrappingMagic;
}

juce::ValueTree readWrappedState(const void* data, int sizeInBytes)
{
    Refusal ignored = Refusal::none;
    return readWrappedState(data, sizeInBytes, ignored);
}

juce::ValueTree readWrappedState(const void* data, int sizeInBytes, Refusal& refusal)
{
    refusal = Refusal::noData;
    if (data == nullptr || sizeInBytes <= 0)
        return {};
    refusal = Refusal::notWrapped;
    // A block of exactly the header's size has no text byte either, and counts as not wrapped.
    if (sizeInBytes <= wrappingHeaderBytes)
        return {};
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (! startsWrapped(data, static_cast<size_t>(sizeInBytes)))
        return {};
    // The stated length is read as a signed count, as the framework's writer means it, and
    // trusted only up to the data's end.
    const auto statedLength = static_cast<int32_t>(juce::ByteOrder::littleEndianInt(bytes + 4));
    refusal = Refusal::noText;
    // A stated length of FF FF FF FF reads as -1 and is refused here, not taken as about four
    // billion bytes.
    if (statedLength <= 0)
        return {};
    const auto* text = reinterpret_cast<const char*>(bytes + wrappingHeaderBytes);
    // Both operands are positive by now, so the cast keeps the value. A stated 500 in a block of
    // 108 bytes leaves 100 to read.
    const auto available = static_cast<size_t>(std::min(statedLength, sizeInBytes - wrappingHeaderBytes));
    // The text ends at the first zero byte, or at the available length when there is none. A zero
    // right after the header gives an empty text, which the XML reader refuses.
    const auto* terminator = static_cast<const char*>(std::memchr(text, 0, available));
    const size_t length = terminator != nullptr ? static_cast<size_t>(terminator - text) : available;
    return readStateText(text, length, refusal);
}

juce::ValueTree readStateText(const char* text, size_t length, Refusal& refusal)
{
    StoredElement root;
    refusal = Refusal::notStoredXml;
    if (! readStateXml(text, length, root))
        return {};
    auto tree = toValueTree(root);
    // The parser has already guaranteed usable names, so an invalid tree at this point can only
    // come from a base64 attribute.
    refusal = tree.isValid() ? Refusal::none : Refusal::binaryAttribute;
    return tree;
}

} // namespace vesk::state
