/*
 * Reads a manifest file in one streaming pass. HashingFileStream feeds 64 KiB blocks to
 * RapidJSON's iterative reader and hashes each block as it is read. Handler keeps a stack of
 * frames (root object, directory, files array, file, skipped value) and writes directories, file
 * records and texts straight into the Manifest. Texts go into the manifest's one UTF-8 buffer as
 * spans, shared where one text ends another. ReadManifestFile turns stream failure, refused paths
 * and parse errors into an outcome and returns the hash of the whole file, while
 * ReadTopLevelString reuses the stream to pull one string from the top-level object.
 */
#include "Source/D7XAppDownloaderManifestReader.h"

#include "Source/FileHashXxh3.h"

#include <QFile>

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include <xxhash.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace D7XL::ManifestModel::Detail {

namespace {

// Deeper nesting than this is refused, as Qt's JSON reader refuses it: a
// hostile manifest must not make the reader's stack grow without bound.
constexpr std::size_t kNestingLimit = 1024;
// Size of each read and of the one block buffer the stream reuses; each block is hashed once,
// before the parser sees any of it.
constexpr qint64 kBlockBytes = 64 * 1024;

// A RapidJSON input stream over a file: reads it in blocks and hashes every
// block as it is read, so the hash covers exactly the bytes that were parsed.
class HashingFileStream
{
public:
    using Ch = char;

    explicit HashingFileStream(QFile& file)
        : m_file(file), m_block(static_cast<std::size_t>(kBlockBytes)), m_state(FileHashXxh3::NewState())
    {
        // The first block is loaded at once so Peek has a byte to show before any Take.
        Refill();
        // A UTF-8 byte-order mark is no part of the JSON text (Qt's reader skips it too).
        if (m_end - m_next >= 3 && std::memcmp(m_next, "\xEF\xBB\xBF", 3) == 0) {
            // The mark is still hashed, because Refill hashed the whole block; m_count moves past
            // it so Tell stays an offset into the file.
            m_next += 3;
            m_count += 3;
        }
    }
    // The stream owns the hash state and frees it here; copying is deleted so the state is freed
    // exactly once.
    ~HashingFileStream() { FileHashXxh3::FreeState(m_state); }
    HashingFileStream(const HashingFileStream&) = delete;
    HashingFileStream& operator=(const HashingFileStream&) = delete;

    // RapidJSON reads '\0' as the end of the stream, so once the blocks are used up Peek and Take
    // both give it.
    Ch Peek() const { return m_next < m_end ? *m_next : '\0'; }
    Ch Take()
    {
        if (m_next >= m_end)
            return '\0';
        const Ch c = *m_next++;
        ++m_count;
        // Refilling as soon as a block is used up keeps Peek valid without a read of its own; at
        // end of file Refill leaves m_next == m_end, so later calls return '\0'.
        if (m_next == m_end)
            Refill();
        return c;
    }
    std::size_t Tell() const { return m_count; }
    // Output side of the stream concept; never used by a reader.
    Ch* PutBegin() { return nullptr; }
    void Put(Ch) {}
    void Flush() {}
    std::size_t PutEnd(Ch*) { return 0; }

    // Reads (and hashes) whatever the parser left, so the hash covers the file
    // whole even when the parse stopped early.
    void Drain()
    {
        // Each round marks the block used and refills, hashing one more block, until a read gives
        // 0 or fails.
        while (!m_eof) {
            m_next = m_end;
            Refill();
        }
    }
    bool ReadFailed() const { return m_failed; }
    // On a read failure the hash text is empty, the same text a file that cannot be read gets.
    QString HashText() const { return m_failed ? QString() : FileHashXxh3::ToHex(FileHashXxh3::Digest(m_state)); }

private:
    void Refill()
    {
        // After end or error no further read is tried; the empty block keeps Peek and Take at
        // '\0'.
        if (m_eof) {
            m_next = m_end = m_block.data();
            return;
        }
        const qint64 got = m_file.read(m_block.data(), kBlockBytes);
        // A negative count ends the stream as 0 does, but only it marks the read failed.
        if (got < 0)
            m_failed = true;
        if (got <= 0) {
            m_eof = true;
            m_next = m_end = m_block.data();
            return;
        }
        FileHashXxh3::Update(m_state, m_block.data(), static_cast<std::size_t>(got));
        m_next = m_block.data();
        m_end = m_next + got;
    }

    QFile& m_file;
    std::vector<char> m_block;
    FileHashXxh3::State* m_state;
    const char* m_next = nullptr;
    const char* m_end = nullptr;
    std::size_t m_count = 0;
    bool m_eof = false;
    bool m_failed = false;
};

// A JSON number as Qt's reader keeps it: an integer when the text is one that
// fits 64 bits, a double otherwise; the read-as rules below are Qt's.
struct Number
{
    bool integer = false;
    std::int64_t i = 0;
    double d = 0.0;
};

// For T = int32: integer 5 gives 5 and 3000000000 gives 0; double 7.0 gives 7, 7.5 gives 0 (7 cast
// back is 7.0, not 7.5), 2147483648.0 gives 0 and NaN gives 0.
template<typename T>
T IntegralOr0(const Number& n)
{
    if (n.integer) {
        return n.i >= std::numeric_limits<T>::min() && n.i <= std::numeric_limits<T>::max() ? static_cast<T>(n.i) : 0;
    }
    // A double counts only when it is a whole number within range.
    const double lowest = static_cast<double>(std::numeric_limits<T>::min());
    // For a two's-complement T, -min is max + 1 and a power of two, so the double is exact; the
    // range check before the cast keeps the cast defined.
    const double limit = -lowest; // 2^31 or 2^63: the first value out of range
    if (!std::isfinite(n.d) || n.d < lowest || n.d >= limit)
        return 0;
    const T value = static_cast<T>(n.d);
    return static_cast<double>(value) == n.d ? value : 0;
}

enum class Field {
    Other,
    GameIndex,
    AppId,
    GpgAppId,
    Version,
    TotalFiles,
    TotalSize,
    HashType,
    RunFile,
    Structure,
    Name,
    Path,
    Files,
    Subdirectories,
    Size,
    Checksum,
    CdnUri,
};

// Skip stands for any container whose content the model ignores; its keys and values are read and
// dropped.
enum class Frame : std::uint8_t { Root, Directory, FilesArray, SubdirectoriesArray, File, Skip };

struct FrameState
{
    Frame kind = Frame::Skip;
    // The last key read in this object; the next value or container belongs to it.
    Field key = Field::Other;
    std::uint32_t directory = 0; // Directory, FilesArray: the directory's index
    bool seenFiles = false;      // Directory: a tree key given twice is refused
    bool seenSubdirectories = false;
};

class Handler : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Handler>
{
public:
    explicit Handler(Manifest& manifest) : m_manifest(manifest) {}

    bool Null() { return Scalar(Value::Other, nullptr, 0, {}); }
    bool Bool(bool) { return Scalar(Value::Other, nullptr, 0, {}); }
    bool Int(int v) { return Scalar(Value::Number, nullptr, 0, {true, v, 0.0}); }
    bool Uint(unsigned v) { return Scalar(Value::Number, nullptr, 0, {true, static_cast<std::int64_t>(v), 0.0}); }
    bool Int64(std::int64_t v) { return Scalar(Value::Number, nullptr, 0, {true, v, 0.0}); }
    bool Uint64(std::uint64_t v)
    {
        // Above int64's max the number is kept as a double, so IntegralOr0 treats it as out of
        // range and gives 0.
        if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return Scalar(Value::Number, nullptr, 0, {false, 0, static_cast<double>(v)});
        return Scalar(Value::Number, nullptr, 0, {true, static_cast<std::int64_t>(v), 0.0});
    }
    bool Double(double v) { return Scalar(Value::Number, nullptr, 0, {false, 0, v}); }
    bool String(const char* text, rapidjson::SizeType length, bool) { return Scalar(Value::String, text, length, {}); }
    bool Key(const char* text, rapidjson::SizeType length, bool)
    {
        // Keys come only inside objects, so the stack has a top. The name is mapped by the frame's
        // kind, so "name" means different fields in a directory and a file, and nothing at the
        // root.
        m_stack.back().key = KeyFor(m_stack.back().kind, std::string_view(text, length));
        return true;
    }
    bool StartObject() { return Open(true); }
    bool StartArray() { return Open(false); }
    bool EndObject(rapidjson::SizeType) { return Close(); }
    bool EndArray(rapidjson::SizeType) { return Close(); }

    bool Unsafe() const { return m_unsafe; }
    const QString& OffendingPath() const { return m_offendingPath; }

private:
    enum class Value { String, Number, Other };

    static Field KeyFor(Frame frame, std::string_view key)
    {
        using K = Field;
        switch (frame) {
        case Frame::Root:
            if (key == "gameIndex") return K::GameIndex;
            if (key == "appId") return K::AppId;
            if (key == "gpgAppId") return K::GpgAppId;
            if (key == "version") return K::Version;
            if (key == "totalFiles") return K::TotalFiles;
            if (key == "totalSize") return K::TotalSize;
            if (key == "hashType") return K::HashType;
            if (key == "runFile") return K::RunFile;
            if (key == "structure") return K::Structure;
            return K::Other;
        case Frame::Directory:
            if (key == "name") return K::Name;
            if (key == "path") return K::Path;
            if (key == "files") return K::Files;
            if (key == "subdirectories") return K::Subdirectories;
            return K::Other;
        case Frame::File:
            if (key == "name") return K::Name;
            if (key == "path") return K::Path;
            if (key == "size") return K::Size;
            if (key == "checksum") return K::Checksum;
            if (key == "cdnUri") return K::CdnUri;
            return K::Other;
        default:
            return K::Other;
        }
    }

    // A key whose value comes more than once reads as its last value, as with
    // Qt's reader; a key of another type reads as 0 or empty.
    bool Scalar(Value type, const char* text, std::size_t length, const Number& number)
    {
        if (m_stack.empty())
            return false; // a document that is no object
        FrameState& top = m_stack.back();
        const std::string_view string = type == Value::String ? std::string_view(text, length) : std::string_view();
        switch (top.kind) {
        case Frame::Root:
            return RootValue(top.key, type, string, number);
        case Frame::Directory:
            return DirectoryValue(top, type, string);
        case Frame::File:
            FileValue(top.key, type, string, number);
            return true;
        case Frame::FilesArray:
            // A scalar element of a files array counts toward fileCount but makes no record.
            ++m_manifest.fileCount; // counted, though only objects are files
            return true;
        default:
            return true;
        }
    }

    bool RootValue(Field key, Value type, std::string_view string, const Number& number)
    {
        using K = Field;
        const auto text = [&] { return type == Value::String ? QString::fromUtf8(string.data(), static_cast<qsizetype>(string.size())) : QString(); };
        const Number zero;
        // A value that is not a number reads as the zero Number, so "gameIndex": "3" gives 0.
        const Number& n = type == Value::Number ? number : zero;
        switch (key) {
        case K::GameIndex: m_manifest.gameIndex = IntegralOr0<std::int32_t>(n); break;
        case K::TotalFiles: m_manifest.totalFiles = IntegralOr0<std::int32_t>(n); break;
        case K::TotalSize: m_manifest.totalSize = IntegralOr0<std::int64_t>(n); break;
        case K::AppId: m_manifest.appId = text(); break;
        case K::GpgAppId: m_manifest.gpgAppId = text(); break;
        case K::Version: m_manifest.version = text(); break;
        case K::HashType: m_manifest.hashType = text(); break;
        case K::RunFile: m_manifest.runFile = text(); break;
        // A scalar "structure" uses up the single allowed key: it yields no directory, and a later
        // "structure" fails the parse.
        case K::Structure: return TakeStructureKey();
        default: break;
        }
        return true;
    }

    bool DirectoryValue(FrameState& top, Value type, std::string_view string)
    {
        using K = Field;
        Directory& directory = m_manifest.directories[top.directory];
        switch (top.key) {
        // Append may overflow and give an empty span; CloseDirectory reports the overflow when the
        // directory ends.
        case K::Name: directory.name = type == Value::String ? Append(string) : TextSpan{}; break;
        case K::Path: directory.path = type == Value::String ? Append(string) : TextSpan{}; break;
        case K::Files: return TakeOnce(top.seenFiles);
        case K::Subdirectories: return TakeOnce(top.seenSubdirectories);
        default: break;
        }
        return true;
    }

    void FileValue(Field key, Value type, std::string_view string, const Number& number)
    {
        using K = Field;
        const auto assign = [&](std::string& field) {
            if (type == Value::String)
                field.assign(string);
            else
                field.clear();
        };
        switch (key) {
        case K::Name: assign(m_file.name); break;
        case K::Path: assign(m_file.path); break;
        case K::Checksum: assign(m_file.checksum); break;
        case K::CdnUri: assign(m_file.cdnUri); break;
        // A size given as anything other than a number reads as 0.
        case K::Size: m_file.size = type == Value::Number ? IntegralOr0<std::int64_t>(number) : 0; break;
        default: break;
        }
    }

    // The tree keys ("structure", "files", "subdirectories") may come once: with
    // two, which one the publisher meant is a guess, and the entries of the
    // first would already be in the model.
    bool TakeOnce(bool& seen)
    {
        if (seen)
            return false;
        seen = true;
        return true;
    }
    bool TakeStructureKey() { return TakeOnce(m_seenStructure); }

    bool Open(bool isObject)
    {
        // Frames are counted, so at most kNestingLimit containers are open at once; deeper text
        // fails the parse and ends as Malformed.
        if (m_stack.size() >= kNestingLimit)
            return false;
        if (m_stack.empty()) {
            // A top-level array fails here and a top-level scalar fails in Scalar, so only an
            // object document gets a Root frame.
            if (!isObject)
                return false;
            m_stack.push_back({Frame::Root});
            return true;
        }
        using K = Field;
        FrameState& top = m_stack.back();
        FrameState next{Frame::Skip};
        switch (top.kind) {
        case Frame::Root:
            if (top.key == K::Structure) {
                if (!TakeStructureKey())
                    return false;
                // OpenDirectory pushes its own frame, hence the return before the common push; a
                // "structure" array is skipped whole but still counts as the one key.
                if (isObject)
                    return OpenDirectory();
            } else if (!RootValue(top.key, Value::Other, {}, {})) {
                return false;
            }
            break;
        case Frame::Directory:
            if (top.key == K::Files) {
                if (!TakeOnce(top.seenFiles))
                    return false;
                if (!isObject) {
                    // Only file objects open inside the array, so this directory's records form
                    // one unbroken run: with files.size() 10 here and 3 records added, firstFile
                    // is 10 and fileCount becomes 3 at close. A "files" object is skipped and
                    // leaves both at 0.
                    m_manifest.directories[top.directory].firstFile = static_cast<std::uint32_t>(m_manifest.files.size());
                    next = {Frame::FilesArray, K::Other, top.directory};
                }
            } else if (top.key == K::Subdirectories) {
                if (!TakeOnce(top.seenSubdirectories))
                    return false;
                if (!isObject)
                    next = {Frame::SubdirectoriesArray};
            } else {
                // A container under "name" or "path" clears that field; containers under other
                // keys change nothing.
                DirectoryValue(top, Value::Other, {});
            }
            break;
        case Frame::FilesArray:
            // Every container element counts in fileCount, object or not; m_file is reset for each
            // object so no field carries over from the previous file.
            ++m_manifest.fileCount;
            if (isObject) {
                m_file = PendingFile();
                next = {Frame::File};
            }
            break;
        case Frame::SubdirectoriesArray:
            if (isObject)
                return OpenDirectory();
            break;
        case Frame::File:
            FileValue(top.key, Value::Other, {}, {});
            break;
        case Frame::Skip:
            break;
        }
        m_stack.push_back(next);
        return true;
    }

    bool OpenDirectory()
    {
        // Numbered as they open: root first, then depth first in array order.
        if (m_manifest.directories.size() >= std::numeric_limits<std::uint32_t>::max())
            return false;
        // The index is taken as the directory opens, so a parent's index is lower than its
        // children's: root 0, its first subdirectory 1, that one's first child 2.
        m_manifest.directories.emplace_back();
        m_stack.push_back({Frame::Directory, Field::Other,
                           static_cast<std::uint32_t>(m_manifest.directories.size() - 1)});
        return true;
    }

    bool Close()
    {
        const FrameState frame = m_stack.back();
        m_stack.pop_back();
        switch (frame.kind) {
        case Frame::Root:
            if (m_manifest.directories.empty())
                m_manifest.directories.emplace_back(); // no "structure": one empty root
            return true;
        case Frame::Directory:
            return CloseDirectory(m_manifest.directories[frame.directory]);
        case Frame::FilesArray: {
            Directory& directory = m_manifest.directories[frame.directory];
            // The records added while the array was open are this directory's; files only grows,
            // so the subtraction cannot go below zero.
            directory.fileCount = static_cast<std::uint32_t>(m_manifest.files.size()) - directory.firstFile;
            return true;
        }
        case Frame::File:
            return CloseFile();
        default:
            return true;
        }
    }

    bool CloseDirectory(Directory& directory)
    {
        const QString path = m_manifest.Text(directory.path);
        // A directory without "path" has an empty span, which cleans to the game folder itself,
        // "".
        const std::optional<QString> relative = CleanRelativePath(path, true);
        if (!relative)
            return Refuse(path);
        const QByteArray utf8 = relative->toUtf8();
        // An already clean path such as "Data/Maps" reuses its own bytes, while "Data\\Maps" or
        // "./Data" gets the cleaned text appended. The return reports an overflow from any of this
        // directory's appends.
        directory.relative = SameBytes(directory.path, utf8) ? directory.path : Append(utf8.toStdString());
        return !m_overflow;
    }

    bool CloseFile()
    {
        const QString path = QString::fromStdString(m_file.path);
        // A file may not name the root, so "", "." and "a/.." are refused here.
        const std::optional<QString> relative = CleanRelativePath(path, false);
        if (!relative)
            return Refuse(path);
        if (m_manifest.files.size() >= std::numeric_limits<std::uint32_t>::max())
            return false;

        // Texts that repeat one another share their bytes: the path is mostly
        // the end of the CDN address, the name the end of the path.
        FileRecord record;
        record.size = m_file.size;
        record.cdnUri = Append(m_file.cdnUri);
        // With cdnUri "b/7/Data/a.pak", path "Data/a.pak" and name "a.pak", only cdnUri is
        // appended: path is its last 10 bytes and name the last 5 of those. A cleaned relative
        // path equal to the path shares it as well.
        record.path = EndsWith(record.cdnUri, m_file.path) ? Tail(record.cdnUri, m_file.path.size()) : Append(m_file.path);
        const QByteArray relativeUtf8 = relative->toUtf8();
        record.relative = SameBytes(record.path, relativeUtf8) ? record.path : Append(relativeUtf8.toStdString());
        record.name = EndsWith(record.path, m_file.name) ? Tail(record.path, m_file.name.size()) : Append(m_file.name);
        record.checksum = Append(m_file.checksum);
        // A single check after every append: an overflowing Append left empty spans, so the record
        // is dropped and the parse ends as Malformed.
        if (m_overflow)
            return false;

        const auto index = static_cast<std::uint32_t>(m_manifest.files.size());
        m_manifest.files.push_back(record);
        // pathIndex is left in file order here; Parse sorts it by (hash, index) and scans it for
        // paths that differ only in case.
        m_manifest.pathIndex.push_back({FoldedPathHash(*relative), index});
        return true;
    }

    bool Refuse(const QString& path)
    {
        // Returning false makes RapidJSON stop with an error; ReadManifestFile checks m_unsafe
        // before the parse error, so the outcome is UnsafeEntry and not Malformed.
        m_unsafe = true;
        m_offendingPath = path;
        return false;
    }

    TextSpan Append(std::string_view bytes)
    {
        std::string& text = m_manifest.text;
        // Spans hold 32-bit offsets and lengths, so the buffer may not grow past 2^32 - 1 bytes;
        // the sum is computed in size_t.
        if (text.size() + bytes.size() > std::numeric_limits<std::uint32_t>::max()) {
            m_overflow = true;
            return {};
        }
        const TextSpan span{static_cast<std::uint32_t>(text.size()), static_cast<std::uint32_t>(bytes.size())};
        text.append(bytes);
        return span;
    }
    std::string_view View(TextSpan span) const { return std::string_view(m_manifest.text).substr(span.offset, span.length); }
    bool SameBytes(TextSpan span, const QByteArray& bytes) const
    {
        return View(span) == std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    }
    bool EndsWith(TextSpan span, const std::string& tail) const
    {
        const std::string_view view = View(span);
        return view.size() >= tail.size() && view.substr(view.size() - tail.size()) == tail;
    }
    static TextSpan Tail(TextSpan span, std::size_t length)
    {
        // Precondition: EndsWith held for this span, so length is at most span.length and the
        // offset does not wrap.
        return {span.offset + span.length - static_cast<std::uint32_t>(length), static_cast<std::uint32_t>(length)};
    }

    struct PendingFile
    {
        std::string name;
        std::string path;
        std::string checksum;
        std::string cdnUri;
        std::int64_t size = 0;
    };

    Manifest& m_manifest;
    std::vector<FrameState> m_stack;
    // The file object now open; its texts stay as std::string until CloseFile decides which of
    // them to append.
    PendingFile m_file;
    bool m_seenStructure = false;
    bool m_unsafe = false;
    bool m_overflow = false;
    QString m_offendingPath;
};

// Follows only the depth of the text, and takes the value of one key of the
// top-level object.
class TopLevelStringHandler : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, TopLevelStringHandler>
{
public:
    explicit TopLevelStringHandler(std::string_view key) : m_key(key) {}

    // BaseReaderHandler routes Null, Bool and every number here, so a non-string value at the key
    // gives an empty result.
    bool Default()
    {
        Take(nullptr, 0);
        return true;
    }
    bool String(const char* text, rapidjson::SizeType length, bool)
    {
        Take(text, length);
        return true;
    }
    bool Key(const char* text, rapidjson::SizeType length, bool)
    {
        // Only keys of the outermost object (depth 1) match; when a key repeats, the last value
        // wins because m_atKey is set again.
        m_atKey = m_depth == 1 && std::string_view(text, length) == m_key;
        return true;
    }
    bool StartObject() { return Open(true); }
    bool StartArray() { return Open(false); }
    bool EndObject(rapidjson::SizeType) { return Close(); }
    bool EndArray(rapidjson::SizeType) { return Close(); }

    const std::string& Value() const { return m_value; }

private:
    void Take(const char* text, std::size_t length)
    {
        if (!m_atKey)
            return;
        m_atKey = false;
        m_value.assign(text != nullptr ? std::string_view(text, length) : std::string_view());
    }
    bool Open(bool isObject)
    {
        if (m_depth == 0 && !isObject)
            return false;
        // A container at the key reads as empty, and m_atKey is cleared so a string inside it is
        // not taken.
        Take(nullptr, 0);
        return ++m_depth <= kNestingLimit;
    }
    bool Close()
    {
        --m_depth;
        return true;
    }

    std::string_view m_key;
    std::string m_value;
    std::size_t m_depth = 0;
    bool m_atKey = false;
};

} // namespace

std::uint64_t FoldedPathHash(QStringView relative)
{
    // Case folding maps "Data/A.pak" and "data/a.pak" to one text, so both get one hash; the hash
    // covers the UTF-16 code units, 2 bytes each.
    const QString folded = relative.toString().toCaseFolded();
    return XXH3_64bits(folded.constData(), static_cast<std::size_t>(folded.size()) * sizeof(QChar));
}

ReadResult ReadManifestFile(const QString& path, Manifest& manifest)
{
    ReadResult result;
    QFile file(path);
    // Raw bytes: the hash must see the file as it is, and JSON takes "\r\n" as
    // blank space anyway.
    if (!file.open(QIODevice::ReadOnly)) {
        result.outcome = ReadResult::Outcome::Unreadable;
        return result;
    }
    HashingFileStream stream(file);
    Handler handler(manifest);
    rapidjson::Reader reader;
    // The iterative flag keeps RapidJSON's own nesting off the call stack, so depth is bounded
    // only by Handler's frame count; the encoding flag rejects invalid UTF-8.
    const rapidjson::ParseResult parsed =
        reader.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag>(stream, handler);
    // The rest of the file is read before the hash is taken, so a parse that stopped at byte 100
    // still yields the hash of the whole file.
    stream.Drain();
    result.hash = stream.HashText();
    // A read failure outranks every other outcome, and a refused path outranks the parse error its
    // refusal caused; a buffer overflow or text nested too deep ends as Malformed.
    if (stream.ReadFailed())
        result.outcome = ReadResult::Outcome::Unreadable;
    else if (handler.Unsafe()) {
        result.outcome = ReadResult::Outcome::UnsafeEntry;
        result.offendingPath = handler.OffendingPath();
    } else if (parsed.IsError())
        result.outcome = ReadResult::Outcome::Malformed;
    return result;
}

QString ReadTopLevelString(const QString& path, std::string_view key)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    HashingFileStream stream(file);
    TopLevelStringHandler handler(key);
    rapidjson::Reader reader;
    // Nothing is drained here because the hash is not used; only the parse result and read state
    // decide.
    const rapidjson::ParseResult parsed =
        reader.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag>(stream, handler);
    // A file that is no whole JSON object has no keys, as with Qt's reader.
    if (parsed.IsError() || stream.ReadFailed())
        return QString();
    return QString::fromStdString(handler.Value());
}

} // namespace D7XL::ManifestModel::Detail
