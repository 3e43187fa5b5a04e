#pragma once
// The reader of stored states. A state arrives from project files, presets and clipboard pastes,
// so its bytes are outside data: they are read here, by a small strict reader for exactly the
// XML the framework's writer produces (an optional declaration, elements, attributes in double
// or single quotes, the five predefined entities and numeric character references, white space
// between the parts), within fixed bounds, and turned into a value tree. Anything else (a DTD,
// comments, processing instructions, CDATA, text content, malformed UTF-8, an undefined or
// unterminated reference, a bound exceeded) is refused as a whole.

#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>
#include <string>
#include <vector>

namespace vesk::state
{

/** Most bytes of XML text a state may hold (a saved state holds about 1 kB). */
constexpr size_t maxStateTextBytes = 256 * 1024;
/** Most bytes of a state in the framework's binary wrapping: header, text, terminator. */
constexpr size_t maxWrappedStateBytes = 8 + maxStateTextBytes + 1;
/** Most elements a state may hold, its root included (a saved state holds 25). */
constexpr int maxStoredElements = 1024;
/** Deepest nesting of elements, the root counting as 1 (a saved state nests 2 deep). */
constexpr int maxStoredDepth = 16;
/** Longest attribute value as stored, references unexpanded (a saved value has under 25 bytes). */
constexpr size_t maxAttributeBytes = 4096;
/** Longest element or attribute name. */
constexpr size_t maxNameBytes = 256;
/** Most distinct attributes on one element (a saved root has 3, an entry 2). */
constexpr int maxAttributesPerElement = 256;

/** The bounds a reading keeps to. A state's are the constants above; other stored XML of the
    plug-in's (the standalone's settings file) has its own. */
struct XmlBounds
{
    size_t textBytes = maxStateTextBytes;
    int elements = maxStoredElements;
    int depth = maxStoredDepth;
    size_t attributeBytes = maxAttributeBytes;
    size_t nameBytes = maxNameBytes;
    int attributesPerElement = maxAttributesPerElement;
};

struct StoredAttribute
{
    std::string name;
    std::string value; // references expanded, UTF-8
};

struct StoredElement
{
    std::string tag;
    std::vector<StoredAttribute> attributes; // in stored order; of repeated names only the first
    std::vector<StoredElement> children;
};

/** Why a stored state was refused: the reader's reasons, then the load's. */
enum class Refusal
{
    none,
    noData,           // no bytes
    notWrapped,       // not the framework's binary wrapping of XML
    noText,           // the wrapping states no text
    notStoredXml,     // the text is not of the stored form, or exceeds a bound
    binaryAttribute,  // an attribute in the framework's binary form
    notAState,        // the root element is not this plug-in's state
    wouldNotReadBack, // the state the next save would write could not be read back
};

/** Reads the XML text of a state: `length` bytes of UTF-8, no terminator needed. Returns false
    when the text is not of the stored form or exceeds a bound; `root` is then unspecified.
    Only the document element is read: what follows it is ignored, as the text's end always was. */
bool readStateXml(const char* text, size_t length, StoredElement& root);

/** The same reading within other bounds. */
bool readStoredXml(const char* text, size_t length, const XmlBounds& bounds, StoredElement& root);

/** The value tree of a read element: its tag as the type, its attributes as properties (as
    text), its children in order. Invalid when an attribute's name starts with "base64:": that is
    how the framework writes binary data, which a state never holds, and the framework's decoder
    trusts the size the text states. */
juce::ValueTree toValueTree(const StoredElement& element);

/** Whether the bytes begin with the framework's binary wrapping's magic number. */
bool startsWrapped(const void* data, size_t sizeInBytes) noexcept;

/** The tree stored in the framework's binary wrapping of XML (magic number 0x21324356, 32-bit
    little-endian text length, the text): the text is taken up to the stated length, the data's
    end or a zero byte, whichever comes first. Invalid when the bytes are not such a wrapping or
    the text is refused. Any root tag. */
juce::ValueTree readWrappedState(const void* data, int sizeInBytes);

/** The same, saying why when the tree is invalid. */
juce::ValueTree readWrappedState(const void* data, int sizeInBytes, Refusal& refusal);

/** The tree of a state's XML text without the wrapping (readStateXml, then toValueTree); says
    why when it is invalid. Any root tag. */
juce::ValueTree readStateText(const char* text, size_t length, Refusal& refusal);

} // namespace vesk::state
