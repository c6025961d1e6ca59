// Byte formats of the wire: lines, stream lengths, typed values, payload records, value bytes.
#include "CloudDbClasses.h"
#include "CloudDbPayloads.h"
#include "CloudDbText.h"
#include "CloudDbValues.h"
#include "ErrorOf.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Kestova::CloudDb;

namespace {

// Each literal is cast to one byte, so the tables can be written as plain ints. A value above 255
// would keep only its low eight bits.
Bytes Of(std::initializer_list<int> v) {
    Bytes b;
    for (int x : v)
        b.push_back(static_cast<std::uint8_t>(x));
    return b;
}

// Takes the vector by value, so the caller's bytes are left alone. It appends the raw characters
// of s, which puts a text body after a hand-written tag and length.
Bytes Concat(Bytes a, std::string_view s) {
    a.insert(a.end(), s.begin(), s.end());
    return a;
}

// Encodes one string into a fresh buffer with the writer's own tag choice, so each case compares
// the whole encoding, tag included.
Bytes WriteString(std::string_view s) {
    Bytes out;
    TXCloudValueWriter(out).WriteString(s);
    return out;
}

// Like WriteString but for one integer, so the cases see the tag the writer picks for each value.
Bytes WriteInt(std::int32_t v) {
    Bytes out;
    TXCloudValueWriter(out).WriteInteger(v);
    return out;
}

// A field as a parameter source, for the byte examples.
class FixedField : public IXCloudFieldValue {
public:
    // Holds a fixed type and fixed bytes, so a parameter can be built without a dataset. The blob
    // flag defaults to false.
    FixedField(TFieldType type, Bytes bytes, bool blob = false)
        : m_type(type), m_bytes(std::move(bytes)), m_blob(blob) {}
    bool IsBlob() const override { return m_blob; }
    TFieldType DataType() const override { return m_type; }
    // Returns the bytes given at construction, unchanged, on every call.
    Bytes ValueBytes() const override { return m_bytes; }

private:
    TFieldType m_type;
    Bytes m_bytes;
    bool m_blob;
};

} // namespace

// The escape works both ways. FormatLine turns each CR LF inside the text into the bytes 0x02 0x01
// and ends the line with a real CR LF. ParseReceivedLine turns 0x02 0x01 back into CR LF and drops
// the single trailing CR.
TEST(Lines, EscapingBothWays) {
    EXPECT_EQ(FormatLine("a\r\nb"), "a\x02\x01"
                                    "b\r\n");
    EXPECT_EQ(ParseReceivedLine("err\x02\x01line2\r"), "err\r\nline2");
    EXPECT_EQ(ParseReceivedLine("plain"), "plain");
    // Control characters sent as text come back as line breaks.
    EXPECT_EQ(UnescapeLine(EscapeLine("x\x01y")), "x\ny");
}

// A stream length is four bytes, most significant first: 0x01020304 is written as 1 2 3 4. The
// value is signed, so FF FF FF FE reads as -2. FrameStream puts such a length, here 2, before the
// payload.
TEST(StreamLength, BigEndianSigned) {
    Bytes out;
    AppendStreamLength(out, 0x01020304);
    EXPECT_EQ(out, Of({1, 2, 3, 4}));
    const std::uint8_t neg[4] = {0xFF, 0xFF, 0xFF, 0xFE};
    EXPECT_EQ(DecodeStreamLength(neg), -2);
    EXPECT_EQ(FrameStream(Of({9, 8})), Of({0, 0, 0, 2, 9, 8}));
}

TEST(TypedValues, StringTagChoice) {
    // An empty string takes the 0x12 tag with a four-byte zero length and no body, not the short
    // 0x06 form.
    EXPECT_EQ(WriteString(""), Of({0x12, 0, 0, 0, 0}));
    EXPECT_EQ(WriteString("abc"), Of({0x06, 0x03, 'a', 'b', 'c'}));
    const std::string ascii300(300, 'x');
    // A length of 300 does not fit one byte, so 0x0C is used with a four-byte little-endian
    // length, 300 = 0x012C, written 2C 01 00 00.
    EXPECT_EQ(WriteString(ascii300), Concat(Of({0x0C, 0x2C, 0x01, 0x00, 0x00}), ascii300));
    const std::string ascii255(255, 'y');
    // 255 is the longest ASCII text that still takes the short 0x06 form with a one-byte length.
    EXPECT_EQ(WriteString(ascii255), Concat(Of({0x06, 0xFF}), ascii255));
    // Five letters, one accented: six UTF-8 bytes, fewer than 2 x 5.
    EXPECT_EQ(WriteString("caffè"), Concat(Of({0x14, 6, 0, 0, 0}), "caffè"));
    // One accented letter: two UTF-8 bytes, not fewer than 2 x 1.
    EXPECT_EQ(WriteString("è"), Of({0x12, 1, 0, 0, 0, 0xE8, 0x00}));
}

TEST(TypedValues, IntegerTagChoice) {
    // The writer picks the smallest width. 100 fits a signed byte (0x02). 200 does not and takes
    // C8 00 (0x03). 70000 needs 70 11 01 00 (0x04). -128 is the lowest one-byte value, -129
    // becomes 7F FF, and -32769 becomes FF 7F FF FF.
    const std::pair<std::int32_t, Bytes> cases[] = {
        {100, Of({0x02, 0x64})},
        {200, Of({0x03, 0xC8, 0x00})},
        {70000, Of({0x04, 0x70, 0x11, 0x01, 0x00})},
        {-128, Of({0x02, 0x80})},
        {-129, Of({0x03, 0x7F, 0xFF})},
        {-32769, Of({0x04, 0xFF, 0x7F, 0xFF, 0xFF})},
    };
    for (const auto& [value, bytes] : cases) {
        EXPECT_EQ(WriteInt(value), bytes) << value;
        // The reader works on the expected bytes, not on the writer's output, so a wrong encoding
        // and a wrong decoding fail apart.
        TXCloudValueReader r(bytes);
        EXPECT_EQ(r.ReadInteger(), value);
    }
}

TEST(TypedValues, ReaderAcceptsEveryStringTag) {
    // Each case decodes to UTF-8. 0x06 and 0x0C map single bytes through the ANSI code page. The
    // 0x12 length counts UTF-16 units, so 2 here covers four bytes that join into one character.
    // 0x14 carries UTF-8 bytes as they are.
    const std::pair<Bytes, std::string> cases[] = {
        {Of({0x06, 2, 0xE8, 'x'}), "èx"},                      // ANSI code page
        {Of({0x0C, 1, 0, 0, 0, 0x80}), "€"},                   // ANSI, long form
        {Of({0x12, 2, 0, 0, 0, 0x3D, 0xD8, 0x00, 0xDE}), "😀"}, // UTF-16 surrogate pair
        {Concat(Of({0x14, 2, 0, 0, 0}), "è"), "è"},
    };
    for (const auto& [bytes, text] : cases) {
        TXCloudValueReader r(bytes);
        EXPECT_EQ(r.ReadString(), text);
    }
}

TEST(TypedValues, ReaderErrors) {
    struct Case {
        Bytes bytes;
        int kind; // 0 integer, 1 boolean, 2 string
        const char* message;
    };
    // The tag is checked before any value byte. So 0x02 with nothing behind it still gives the tag
    // error when a boolean is read, while a good tag with too few bytes behind it gives the read
    // error. The last three cases announce lengths of 0x7FFFFFFF or 0xFFFFFFFF over almost no
    // bytes.
    const Case cases[] = {
        {Of({0x06, 0}), 0, "Invalid property value"},
        {Of({0x02}), 1, "Invalid property value"},
        {Of({0x02, 1}), 2, "Invalid property value"},
        {Of({0x04, 1, 2}), 0, "Stream read error"},
        {Of({}), 1, "Stream read error"},
        {Of({0x06, 5, 'a'}), 2, "Stream read error"},
        {Of({0x12, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0}), 2, "Stream read error"},
        {Of({0x12, 0xFF, 0xFF, 0xFF, 0xFF}), 2, "Stream read error"},
        {Of({0x14, 0xFF, 0xFF, 0xFF, 0xFF}), 2, "Stream read error"},
    };
    for (const auto& c : cases) {
        TXCloudValueReader r(c.bytes);
        const std::string msg = ErrorOf([&] {
            if (c.kind == 0)
                r.ReadInteger();
            else if (c.kind == 1)
                r.ReadBoolean();
            else
                r.ReadString();
        });
        // Only the message text is compared, for each case.
        EXPECT_EQ(msg, c.message);
    }
}

TEST(CommandPayload, SelectOneWithoutParameters) {
    TXCloudSqlCommand cmd;
    cmd.SQL = "SELECT 1\r\n";
    Bytes out;
    cmd.WriteToStream(out);
    // The expected bytes are an empty string, then the SQL with a one-byte length of 10, since its
    // CR LF is counted, then three fixed bytes for a command with no parameters.
    Bytes expected = Concat(Of({0x12, 0, 0, 0, 0, 0x06, 0x0A}), "SELECT 1\r\n");
    for (const int b : {0x08, 0x02, 0x00})
        expected.push_back(static_cast<std::uint8_t>(b));
    EXPECT_EQ(out, expected);
}

TEST(CommandPayload, IntegerParameterAndRoundTrip) {
    TXCloudSqlCommand cmd;
    cmd.SQL = "SELECT * FROM t WHERE id = :id\r\n";
    cmd.AddParameter("id", FixedField(TFieldType::ftInteger, Of({5, 0, 0, 0})));
    Bytes param;
    TXCloudValueWriter pw(param);
    cmd.Parameters.at(0).WriteTo(pw);
    // A parameter is its name, a flag, type code 3 (the same code the metadata records use for
    // ftInteger), data length 4, and then the field's four value bytes as they are.
    EXPECT_EQ(param, Of({0x06, 2, 'i', 'd', 0x08, 0x02, 0x03, 0x02, 0x04, 5, 0, 0, 0}));

    Bytes out;
    cmd.WriteToStream(out);
    TXCloudValueReader r(out);
    // Reading the whole command back must give the same SQL, name, type and data.
    const auto back = TXCloudSqlCommand::ReadFrom(r);
    EXPECT_EQ(back.SQL, cmd.SQL);
    ASSERT_EQ(back.Parameters.size(), 1u);
    EXPECT_EQ(back.Parameters[0].Name, "id");
    EXPECT_EQ(back.Parameters[0].DataType, TFieldType::ftInteger);
    EXPECT_EQ(back.Parameters[0].Data, Of({5, 0, 0, 0}));
}

TEST(MetaDataPayload, EmptyMetaDataWithAnyIntegerTag) {
    // An empty metadata is two zero counts, one for fields and one for indexes. Each count is
    // accepted in any integer width: one, two or four bytes.
    const Bytes cases[] = {Of({0x02, 0, 0x02, 0}), Of({0x03, 0, 0, 0x03, 0, 0}),
                           Of({0x04, 0, 0, 0, 0, 0x02, 0})};
    for (const auto& bytes : cases) {
        TXCloudValueReader r(bytes);
        TXCloudMetaData md;
        TXCloudMetaDataProvider(r, md).ReadMetaData();
        EXPECT_TRUE(md.Fields.empty());
        EXPECT_TRUE(md.Indexes.empty());
    }
}

// A record with an empty name takes 7 bytes, one with a one-character name 8: a payload made of
// nothing else is complete, not cut short.
TEST(MetaDataPayload, ShortestFieldRecordsAreNotTakenForACutPayload) {
    // Each field record holds a name, a type code, a size and a Required flag. The second record's
    // flag is the one the Required check below expects to be true.
    const Bytes bytes = Of({0x02, 2,                              // two fields
                            0x06, 1, 'a', 0x02, 3, 0x02, 0, 0x08, // "a" ftInteger
                            0x06, 0, 0x02, 1, 0x02, 9, 0x09,      // "" ftString(9)
                            0x02, 0});                            // no index
    TXCloudValueReader r(bytes);
    TXCloudMetaData md;
    TXCloudMetaDataProvider(r, md).ReadMetaData();
    ASSERT_EQ(md.Fields.size(), 2u);
    EXPECT_EQ(md.Fields[0].Name, "a");
    EXPECT_EQ(md.Fields[0].DataType, TFieldType::ftInteger);
    EXPECT_EQ(md.Fields[1].Name, "");
    EXPECT_EQ(md.Fields[1].Size, 9);
    EXPECT_TRUE(md.Fields[1].Required);
    // Nothing remains, so the reader stopped exactly at the end and asked for no more bytes.
    EXPECT_EQ(r.Remaining(), 0u);
}

TEST(MetaDataPayload, RoundTripAndTrailingBytesIgnored) {
    TXCloudMetaData md;
    md.Fields = {{"ID Intervento", TFieldType::ftInteger, 0, true},
                 {"Titolo", TFieldType::ftWideString, 50, false},
                 {"Note", TFieldType::ftMemo, 0, false}};
    md.Indexes = {{"PK", "id", true, false}};
    Bytes out;
    TXCloudValueWriter w(out);
    md.WriteTo(w);
    // A stray byte after a complete payload is left unread and raises no error.
    out.push_back(0x77);
    TXCloudValueReader r(out);
    TXCloudMetaData back;
    TXCloudMetaDataProvider(r, back).ReadMetaData();
    ASSERT_EQ(back.Fields.size(), 3u);
    EXPECT_EQ(back.Fields[1].Name, "Titolo");
    EXPECT_EQ(back.Fields[1].DataType, TFieldType::ftWideString);
    EXPECT_EQ(back.Fields[1].Size, 50);
    EXPECT_TRUE(back.Fields[0].Required);
    ASSERT_EQ(back.Indexes.size(), 1u);
    EXPECT_EQ(back.Indexes[0].Text2, "id");
    EXPECT_TRUE(back.Indexes[0].Flag1);
}

TEST(MetaDataPayload, BadInputIsRefused) {
    // Builds a one-field payload with the given type code and size, followed by a false flag and a
    // zero integer, so only the type or size check can fail.
    auto field = [](int code, int size) {
        Bytes b = Of({0x02, 1, 0x06, 1, 'f'});
        TXCloudValueWriter w(b);
        w.WriteInteger(code);
        w.WriteInteger(size);
        w.WriteBoolean(false);
        w.WriteInteger(0);
        return b;
    };
    // Three fields announced over part of one record, and a count of 0x7FFFFFFF, both run out of
    // bytes. 0x02 0xFF is a signed -1 and gets its own message. A string tag where the count
    // belongs is refused. Type code 52 and the sizes -4 and 2147483647 are each named in the
    // message.
    const std::pair<Bytes, std::string> cases[] = {
        {Of({0x02, 3, 0x06, 1, 'f'}), "Stream read error"},        // three fields announced
        {Of({0x04, 0xFF, 0xFF, 0xFF, 0x7F}), "Stream read error"}, // absurd count
        {Of({0x02, 0xFF}), "Numero di campi non valido nei dati ricevuti: -1."},
        {Of({0x06, 0}), "Invalid property value"},
        {field(52, 0), "Il campo \"f\" ha un codice di tipo non valido (52)."},
        {field(1, -4), "Il campo \"f\" ha una dimensione non valida (-4)."},
        {field(1, 0x7FFFFFFF), "Il campo \"f\" ha una dimensione non valida (2147483647)."},
    };
    for (const auto& [bytes, message] : cases) {
        TXCloudValueReader r(bytes);
        TXCloudMetaData md;
        EXPECT_EQ(ErrorOf([&] { TXCloudMetaDataProvider(r, md).ReadMetaData(); }), message);
    }
}

TEST(DataPayload, WriterAndReaderAgree) {
    Bytes out;
    TXCloudValueWriter w(out);
    TXCloudDataPayloadWriter dw(w);
    dw.WriteColumns({"a", "b"});
    dw.BeginRow();
    dw.WriteCell(false, Of({7, 0, 0, 0}));
    dw.WriteNull(true);
    dw.End();
    // The writer's output is two column names, then per row a flag, and per cell a blob flag, a
    // length and the bytes. The null blob cell has length 0. The byte written by End closes the
    // rows.
    EXPECT_EQ(out, Of({0x02, 2, 0x06, 1, 'a', 0x06, 1,    'b',  0x09, 0x08,
                       0x02, 4, 7,    0, 0,   0,    0x09, 0x02, 0,    0x08}));
    TXCloudValueReader r(out);
    TXCloudDataPayloadReader dr(r);
    EXPECT_EQ(dr.ReadColumns(), (std::vector<std::string>{"a", "b"}));
    ASSERT_TRUE(dr.NextRow());
    const auto c1 = dr.ReadCell();
    EXPECT_FALSE(c1.IsBlob);
    // Data is copied into Bytes here only so it can be compared with the expected table.
    EXPECT_EQ(Bytes(c1.Data.begin(), c1.Data.end()), Of({7, 0, 0, 0}));
    const auto c2 = dr.ReadCell();
    EXPECT_TRUE(c2.IsBlob);
    EXPECT_TRUE(c2.Data.empty());
    // After the last row, NextRow reads the closing byte written by End and reports false.
    EXPECT_FALSE(dr.NextRow());
}

// A payload kept in chunks reads as if it were whole, values across a chunk's end included, and
// each chunk is given back once the reader is past it.
TEST(ChunkedPayload, ReadsAcrossChunksAndFreesWhatItPassed) {
    Bytes whole;
    TXCloudValueWriter w(whole);
    std::vector<std::string> texts;
    // Strings of 300 to 999 characters plus the index are written until the buffer passes two
    // chunks plus 1000 bytes, so some values straddle the end of a chunk.
    for (int i = 0; whole.size() < 2 * ChunkedBytes::kChunkSize + 1000; ++i) {
        texts.push_back(std::string(300 + i % 700, static_cast<char>('a' + i % 26)) +
                        std::to_string(i));
        w.WriteString(texts.back());
        w.WriteInteger(i * 1000);
    }
    ChunkedBytes payload;
    // Appended in uneven pieces, as they come off the socket.
    for (std::size_t at = 0; at < whole.size(); at += 65521)
        payload.Append(
            std::span(whole).subspan(at, std::min<std::size_t>(65521, whole.size() - at)));
    ASSERT_EQ(payload.size(), whole.size());
    ASSERT_EQ(payload.Flatten(), whole);

    // The reader works over the chunked store directly, so what it has passed can be released
    // while it reads.
    TXCloudValueReader reader(payload);
    EXPECT_EQ(reader.Remaining(), whole.size());
    std::size_t read = 0;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        ASSERT_EQ(reader.ReadString(), texts[i]) << i;
        ASSERT_EQ(reader.ReadInteger(), static_cast<std::int32_t>(i * 1000)) << i;
        // Bytes consumed so far. The check after it lets at most the current chunk's worth of
        // passed bytes still be held.
        read = whole.size() - reader.Remaining();
        // Only the chunk being read is still held, with the ones after it.
        EXPECT_LT(payload.size(), whole.size() - read + ChunkedBytes::kChunkSize) << i;
    }
    EXPECT_EQ(reader.Remaining(), 0u);
    // Once everything is read, at most one chunk is left.
    EXPECT_LE(payload.size(), ChunkedBytes::kChunkSize);
    // Reading past the end throws EReadError instead of returning a default.
    EXPECT_THROW(reader.ReadBoolean(), EReadError);
}

TEST(DataPayload, CutOrForgedCellsAreRefused) {
    // The first cell announces 0x00100000 bytes but has only two. The second has a signed length
    // of -2, which gets its own message. The third has a string tag where the cell's flag belongs.
    const std::pair<Bytes, std::string> cases[] = {
        {Of({0x08, 0x04, 0x00, 0x00, 0x10, 0x00, 1, 2}), "Stream read error"},
        {Of({0x08, 0x02, 0xFE}), "Lunghezza di cella non valida nei dati ricevuti: -2."},
        {Of({0x06, 0x00}), "Invalid property value"},
    };
    for (const auto& [bytes, message] : cases) {
        TXCloudValueReader r(bytes);
        TXCloudDataPayloadReader dr(r);
        EXPECT_EQ(ErrorOf([&] { dr.ReadCell(); }), message);
    }
}

TEST(Credentials, ThreeStringsInOrder) {
    Bytes out;
    TXCloudValueWriter w(out);
    // Three strings are written in a fixed order: user name, password and database name.
    TXCloudCredentials{"help_zelvanni", "%91!~~Rm", "Help_Zelvanni"}.WriteTo(w);
    TXCloudValueReader r(out);
    const auto back = TXCloudCredentials::ReadFrom(r);
    EXPECT_EQ(back.UserName, "help_zelvanni");
    EXPECT_EQ(back.Password, "%91!~~Rm");
    EXPECT_EQ(back.DatabaseName, "Help_Zelvanni");
    // Nothing remains after the three strings, so the record holds nothing else.
    EXPECT_EQ(r.Remaining(), 0u);
}

TEST(ValueBytes, SizesOfTheTable) {
    using FT = TFieldType;
    // 8-bit text takes one byte more than its size (20 gives 21). Wide text takes two bytes per
    // character plus two (20 gives 42, 1 gives 4). ftVarBytes adds two to its size, while ftBytes
    // keeps it. Blob types take 0, and ftCursor and ftObject give -1.
    const std::tuple<FT, std::int32_t, std::int32_t> cases[] = {
        {FT::ftString, 20, 21},     {FT::ftFixedChar, 3, 4},     {FT::ftGuid, 38, 39},
        {FT::ftWideString, 20, 42}, {FT::ftFixedWideChar, 1, 4}, {FT::ftSmallint, 0, 2},
        {FT::ftInteger, 0, 4},      {FT::ftAutoInc, 0, 4},       {FT::ftWord, 0, 2},
        {FT::ftLongWord, 0, 4},     {FT::ftShortint, 0, 1},      {FT::ftByte, 0, 1},
        {FT::ftLargeint, 0, 8},     {FT::ftBoolean, 0, 2},       {FT::ftFloat, 0, 8},
        {FT::ftCurrency, 0, 8},     {FT::ftSingle, 0, 4},        {FT::ftExtended, 0, 10},
        {FT::ftDate, 0, 4},         {FT::ftTime, 0, 4},          {FT::ftDateTime, 0, 8},
        {FT::ftTimeStamp, 0, 16},   {FT::ftOraTimeStamp, 0, 16}, {FT::ftTimeStampOffset, 0, 20},
        {FT::ftBCD, 0, 34},         {FT::ftFMTBcd, 0, 34},       {FT::ftBytes, 7, 7},
        {FT::ftVarBytes, 7, 9},     {FT::ftOraInterval, 5, 6},   {FT::ftBlob, 0, 0},
        {FT::ftWideMemo, 0, 0},     {FT::ftCursor, 0, -1},       {FT::ftObject, 0, -1},
    };
    for (const auto& [type, size, bytes] : cases)
        EXPECT_EQ(FieldDataSize(type, size), bytes) << FieldTypeName(type);
}

TEST(ValueBytes, EncodeAndDecode) {
    using FT = TFieldType;
    struct Case {
        FT type;
        std::int32_t size;
        TXCloudVariant value;
        Bytes bytes;
    };
    // ftString is converted to the ANSI code page and zero-filled to size plus one (è€ becomes E8
    // 80 and three zeros). ftWideString is UTF-16 LE with room for one more unit. Numbers are
    // little-endian. 01/01/0001 encodes as 1, and 00:00:01 as 1000 (E8 03).
    const Case cases[] = {
        {FT::ftString, 4, std::string("è€"), Of({0xE8, 0x80, 0, 0, 0})},
        {FT::ftWideString, 2, std::string("ab"), Of({'a', 0, 'b', 0, 0, 0})},
        {FT::ftSmallint, 0, std::int64_t{-2}, Of({0xFE, 0xFF})},
        {FT::ftInteger, 0, std::int64_t{5}, Of({5, 0, 0, 0})},
        {FT::ftWord, 0, std::int64_t{65535}, Of({0xFF, 0xFF})},
        {FT::ftLargeint, 0, std::int64_t{1} << 40, Of({0, 0, 0, 0, 0, 1, 0, 0})},
        {FT::ftBoolean, 0, true, Of({1, 0})},
        {FT::ftFloat, 0, 1.5, Of({0, 0, 0, 0, 0, 0, 0xF8, 0x3F})},
        {FT::ftSingle, 0, 1.5, Of({0, 0, 0xC0, 0x3F})},
        {FT::ftExtended, 0, 1.5, Of({0, 0, 0, 0, 0, 0, 0, 0xC0, 0xFF, 0x3F})},
        {FT::ftDate, 0, std::string("01/01/0001"), Of({1, 0, 0, 0})},
        {FT::ftTime, 0, std::string("00:00:01"), Of({0xE8, 0x03, 0, 0})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EncodeFieldValue(c.type, c.size, c.value), c.bytes) << FieldTypeName(c.type);
        // Decoding must give back the very variant that was encoded, so dates and times round-trip
        // in the same text form.
        EXPECT_EQ(DecodeFieldValue(c.type, c.size, c.bytes), c.value) << FieldTypeName(c.type);
    }
    // Text longer than the declared size is cut; a date-time reads back as text.
    EXPECT_EQ(EncodeFieldValue(FT::ftString, 2, std::string("abcd")), Of({'a', 'b', 0}));
    // A date-time is taken from year-first text and read back in day/month/year order.
    const auto dt = EncodeFieldValue(FT::ftDateTime, 0, std::string("2026-12-12 19:30:05"));
    EXPECT_EQ(VariantToText(DecodeFieldValue(FT::ftDateTime, 0, dt)), "12/12/2026 19:30:05");
    // 40000 is outside the ftSmallint range and "12a" is not an integer; both are refused, not
    // cut.
    EXPECT_THROW(EncodeFieldValue(FT::ftSmallint, 0, std::int64_t{40000}), EDatabaseError);
    EXPECT_THROW(EncodeFieldValue(FT::ftInteger, 0, std::string("12a")), EDatabaseError);
}
