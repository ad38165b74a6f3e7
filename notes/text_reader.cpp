// Reads text files the way the notes and the exclusion list are meant to be read: in pieces
// of a bounded size, a line feed ending a piece, CR LF taken as one line feed so that files
// saved on DOS or Windows read like the rest. Counting a file's pieces takes one pass at
// memory speed in constant memory, and leaves marks so that fetching one piece reads about
// one block more.
#include "notes/notes.h"

#include "host/host_services.h"

#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace {

constexpr int text_chunk = 64;                  // bytes whose line feeds fit one 64-bit mask
constexpr long long text_mark_every = 1 << 16;  // bytes between marks while the table has room
// A count looks for a stop or a hang-up this often: a megabyte is well under a millisecond of
// reading, so a count still ends within a few, without a system call beside every read.
constexpr long long text_check_every = 1 << 20;

// Keeps at least `want` unread bytes buffered, unless the file ends first.
void text_fill(text_reader& reader, std::size_t want)
{
    if (reader.end - reader.start >= want || reader.drained)
        return;
    std::memmove(reader.buffer, reader.buffer + reader.start, reader.end - reader.start);
    reader.end -= reader.start;
    reader.start = 0;
    while (reader.end < want && !reader.drained) {
        host_check_run();  // a file of gigabytes must not hold off a hang-up
        std::size_t got =
            std::fread(reader.buffer + reader.end, 1, sizeof reader.buffer - reader.end, reader.file);
        reader.end += got;
        if (got == 0) {
            reader.drained = true;
            reader.failed = std::ferror(reader.file) != 0;
        }
    }
}

// What the count has found so far: the pieces of every ended line, and the line under way.
struct text_tally {
    long long line_start;     // offset of the first byte of the line under way
    long long pieces;         // pieces of the ended lines, those starting with NUL included
    long long nul_pieces;     // pieces of the ended lines whose first byte is NUL
    long long line_nuls;      // pieces of the line under way found so far to start with NUL
    long long line_last_nul;  // the last of those, as a piece number within its line; -1: none
    char before;              // the byte before the chunk being counted
};

// Pieces start at every multiple of `chars` characters of a line, and before its line feed
// a line's characters are its bytes, so a NUL starts a piece exactly when its distance
// from its line's start is such a multiple.
void text_tally_nuls(text_tally& tally, long long base, long long old_start, std::uint64_t lf,
                     std::uint64_t nul, long long chars)
{
    for (; nul != 0; nul &= nul - 1) {
        int bit = std::countr_zero(nul);
        std::uint64_t before = lf & ((std::uint64_t{1} << bit) - 1);
        long long start = before != 0 ? base + text_chunk - std::countl_zero(before) : old_start;
        long long column = base + bit - start;
        if (column % chars != 0)
            continue;
        if ((lf >> bit) != 0) {
            ++tally.nul_pieces;  // a line feed in this chunk ends its line
        } else {
            ++tally.line_nuls;
            tally.line_last_nul = column / chars;
        }
    }
}

// A line of n characters and its line feed give n / chars + 1 pieces, a CR LF at its end
// being one character. Two line feeds in one chunk are under 64 bytes apart, so every line
// that ends after the chunk's first line feed is one piece: the first is the only line whose
// length needs working out. The line feeds themselves, one piece each, are added by the caller.
void text_tally_chunk(text_tally& tally, const char* bytes, std::size_t length, long long base,
                      std::uint64_t lf, std::uint64_t nul, long long chars)
{
    long long old_start = tally.line_start;
    if (lf != 0) {
        int first = std::countr_zero(lf);
        long long raw = base + first - tally.line_start;
        if (raw >= chars) {
            char previous = first > 0 ? bytes[first - 1] : tally.before;
            tally.pieces += (previous == '\r' ? raw - 1 : raw) / chars;
        }
        tally.nul_pieces += tally.line_nuls;
        tally.line_nuls = 0;
        tally.line_last_nul = -1;
        tally.line_start = base + text_chunk - std::countl_zero(lf);
    }
    if (nul != 0)
        text_tally_nuls(tally, base, old_start, lf, nul, chars);
    tally.before = bytes[length - 1];
}

// Bit i of the masks is set when byte i of the chunk is a line feed (lf) or NUL (nul). Where
// SSE2 is there, sixteen bytes are compared at once and the line feeds are counted in its
// registers too, since counting a mask's bits one chunk at a time cost a quarter of the time.
void text_tally_block(text_tally& tally, const char* bytes, std::size_t length, long long base,
                      long long chars)
{
    std::size_t i = 0;
#if defined(__x86_64__)
    const __m128i line_feed = _mm_set1_epi8('\n');
    const __m128i zero = _mm_setzero_si128();
    while (length - i >= text_chunk) {
        // A lane's 8-bit counter gains at most 4 a chunk: they are added up every 63 chunks.
        __m128i lanes = zero;
        for (int round = 0; round < 63 && length - i >= text_chunk; ++round, i += text_chunk) {
            __m128i part[4];
            std::uint64_t lf = 0;
            for (int k = 0; k < 4; ++k) {
                part[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i + 16 * k));
                __m128i is_lf = _mm_cmpeq_epi8(part[k], line_feed);
                lanes = _mm_sub_epi8(lanes, is_lf);
                lf |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(is_lf)))
                      << (16 * k);
            }
            // NUL is rare: one test for the whole chunk, the exact mask only when it is there.
            __m128i low =
                _mm_min_epu8(_mm_min_epu8(part[0], part[1]), _mm_min_epu8(part[2], part[3]));
            std::uint64_t nul = 0;
            if (_mm_movemask_epi8(_mm_cmpeq_epi8(low, zero)) != 0) {
                for (int k = 0; k < 4; ++k) {
                    auto bits =
                        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(part[k], zero)));
                    nul |= static_cast<std::uint64_t>(bits) << (16 * k);
                }
            }
            text_tally_chunk(tally, bytes + i, text_chunk, base + static_cast<long long>(i), lf,
                             nul, chars);
        }
        __m128i sums = _mm_sad_epu8(lanes, zero);
        tally.pieces += _mm_cvtsi128_si64(sums) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums));
    }
#endif
    for (; i < length; i += text_chunk) {
        std::size_t size = length - i < text_chunk ? length - i : text_chunk;
        std::uint64_t lf = 0;
        std::uint64_t nul = 0;
        for (std::size_t k = 0; k < size; ++k) {
            lf |= static_cast<std::uint64_t>(bytes[i + k] == '\n') << k;
            nul |= static_cast<std::uint64_t>(bytes[i + k] == '\0') << k;
        }
        tally.pieces += std::popcount(lf);
        text_tally_chunk(tally, bytes + i, size, base + static_cast<long long>(i), lf, nul, chars);
    }
}

// The mark for offset `at`: the last piece start of the line under way at or before it. The
// last byte before `at` may be a CR that a line feed at `at` pairs with, so the piece start
// is looked for before that byte, never at `at` itself unless the line starts there.
void text_mark(text_checkpoints& marks, const text_tally& tally, long long at, long long chars)
{
    if (marks.count == marks.limit) {
        for (int i = 1; 2 * i < marks.count; ++i)
            marks.at[i] = marks.at[2 * i];
        marks.count = (marks.count + 1) / 2;
        marks.every *= 2;
    }
    long long into = at - tally.line_start;
    long long piece = into > 0 ? (into - 1) / chars : 0;
    marks.at[marks.count++] = {tally.line_start + piece * chars, tally.pieces + piece};
}

// Moves to byte `offset` of a freshly opened file. False when the stream cannot seek.
bool text_seek(text_reader& reader, long long offset)
{
    if (offset == 0)
        return true;
    if (offset > LONG_MAX || std::fseek(reader.file, static_cast<long>(offset), SEEK_SET) != 0) {
        std::clearerr(reader.file);
        return false;
    }
    reader.start = reader.end = 0;
    reader.at_end = reader.drained = reader.failed = false;
    return true;
}

}  // namespace

bool text_open(text_reader& reader, const char* path)
{
    reader.file = host_open_text(path);
    reader.start = reader.end = 0;
    reader.at_end = reader.drained = reader.failed = false;
    return reader.file != nullptr;
}

void text_close(text_reader& reader)
{
    if (reader.file != nullptr)
        std::fclose(reader.file);
    reader.file = nullptr;
}

// The piece is always a run of raw bytes: a CR LF can only stand at its end, where it reads
// as one line feed. A piece that runs out of bytes, or whose last character is a CR with
// nothing after it, has tried to read past the end, and the reader says so from then on.
bool text_next_piece(text_reader& reader, int size, const char** raw, int* length, bool* crlf)
{
    auto limit = static_cast<std::size_t>(size - 1);
    text_fill(reader, limit + 1);
    const char* data = reader.buffer + reader.start;
    std::size_t avail = reader.end - reader.start;
    std::size_t scan = avail < limit + 1 ? avail : limit + 1;
    const char* lf = static_cast<const char*>(std::memchr(data, '\n', scan));
    std::size_t take;
    *crlf = false;
    if (lf != nullptr && static_cast<std::size_t>(lf - data) < limit) {
        take = static_cast<std::size_t>(lf - data) + 1;
        *crlf = take >= 2 && data[take - 2] == '\r';
    } else if (lf != nullptr && data[limit - 1] == '\r') {
        take = limit + 1;  // the last character is a CR LF read as a line feed
        *crlf = true;
    } else if (avail >= limit) {
        take = limit;
        if (data[limit - 1] == '\r' && avail == limit && reader.drained)
            reader.at_end = true;
    } else {
        take = avail;
        reader.at_end = true;
    }
    if (take == 0)
        return false;
    *raw = data;
    *length = static_cast<int>(*crlf ? take - 1 : take);
    reader.start += take;
    return true;
}

bool text_read_piece(text_reader& reader, char* buffer, int size)
{
    const char* raw;
    int length;
    bool crlf;
    if (!text_next_piece(reader, size, &raw, &length, &crlf))
        return false;
    std::memcpy(buffer, raw, static_cast<std::size_t>(length));
    if (crlf)
        buffer[length - 1] = '\n';
    buffer[length] = '\0';
    return true;
}

// Whole blocks are read straight into the buffer and counted a chunk of 64 bytes at a time;
// the pieces themselves are never walked. Of the unended last line, every whole piece read
// before the end counts, unless its last character is the file's final CR (reading past a
// CR looks for a line feed, and so reaches the end).
long long text_count_pieces(text_reader& reader, int size, text_checkpoints& marks)
{
    const long long chars = size - 1;
    constexpr int most = sizeof marks.at / sizeof marks.at[0];
    if (marks.limit < 2 || marks.limit > most)
        marks.limit = most;
    marks.count = 1;
    marks.at[0] = {0, 0};
    marks.every = text_mark_every;
    text_tally tally{0, 0, 0, 0, -1, '\n'};
    long long base = 0;
    long long next_mark = marks.every;
    long long next_check = 0;
    reader.start = reader.end = 0;
    for (;;) {
        if (base >= next_check) {
            host_check_run();  // a file of gigabytes must not hold off a hang-up
            next_check = base + text_check_every;
        }
        std::size_t got = std::fread(reader.buffer, 1, sizeof reader.buffer, reader.file);
        if (got == 0)
            break;
        text_tally_block(tally, reader.buffer, got, base, chars);
        base += static_cast<long long>(got);
        if (base >= next_mark) {
            text_mark(marks, tally, base, chars);
            next_mark = base + marks.every;
        }
    }
    reader.at_end = reader.drained = true;
    reader.failed = std::ferror(reader.file) != 0;
    if (reader.failed)
        return -1;
    long long tail = base - tally.line_start;
    long long tail_pieces = tail / chars;
    if (tail > 0 && tail % chars == 0 && tally.before == '\r')
        --tail_pieces;
    long long nuls = tally.nul_pieces + tally.line_nuls;
    if (tally.line_last_nul == tail_pieces)
        --nuls;  // that NUL starts the piece that reaches the end, which is not counted anyway
    return tally.pieces + tail_pieces - nuls;
}

void text_seek_piece(text_reader& reader, const text_checkpoints& marks, long long piece, int size)
{
    int low = 0;
    int high = marks.count;  // the last mark at or before the piece lies in [low, high)
    while (high - low > 1) {
        int middle = (low + high) / 2;
        if (marks.at[middle].piece <= piece)
            low = middle;
        else
            high = middle;
    }
    long long walked = 0;
    if (text_seek(reader, marks.at[low].offset))
        walked = marks.at[low].piece;
    const char* raw;
    int length;
    bool crlf;
    while (walked < piece && text_next_piece(reader, size, &raw, &length, &crlf))
        ++walked;
}
