// Test helpers of the message sets: the catalogue written in its notation and checked against
// the definitions, message records built by hand, the independent encoder written in Python,
// and a receiver that decodes through a set's own receive definitions.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "net/msg/msgdef.h"
#include "net/proto/proto.h"
#include "tests/net/msgwire_peer.h"

namespace proto_test {

using Bytes = std::vector<uint8_t>;

// One row of a catalogue table: the id, its fields in the notation, its record size.
struct Row {
    uint32_t id;
    const char* fields;
    uint32_t bytes;
};

// The field words of a notation, from the token table alone (not from the client's constants).
inline std::vector<uint32_t> Words(uint32_t id, const std::string& fields) {
    std::vector<uint32_t> out{id};
    size_t structAt = 0;
    size_t pos = 0;
    while (pos < fields.size()) {
        if (fields[pos] == ' ') {
            ++pos;
            continue;
        }
        size_t end = fields.find(' ', pos);
        std::string tok =
            fields.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? fields.size() : end;
        if (tok[0] == '{') {
            structAt = out.size();
            out.push_back(0); // the group's word, once its count is known
            tok = tok.substr(1);
        }
        size_t close = tok.find('}');
        unsigned groupMax = 0;
        if (close != std::string::npos) {
            groupMax = unsigned(std::stoul(tok.substr(close + 1)));
            tok = tok.substr(0, close);
        }
        unsigned n = 0, e = 0;
        if (tok == "int1")
            out.push_back(0x104);
        else if (tok == "int2")
            out.push_back(0x204);
        else if (tok == "int4")
            out.push_back(0x404);
        else if (tok == "word")
            out.push_back(0x10);
        else if (tok == "word:5")
            out.push_back(0x50);
        else if (tok == "vec1")
            out.push_back(0x01);
        else if (tok == "vec1:2")
            out.push_back(0x21);
        else if (tok == "vec2")
            out.push_back(0x02);
        else if (tok == "vec2:1")
            out.push_back(0x12);
        else if (tok == "vec3")
            out.push_back(0x03);
        else if (sscanf(tok.c_str(), "blob%u", &n) == 1)
            out.push_back(n << 8 | 0x05);
        else if (sscanf(tok.c_str(), "raw%u", &n) == 1)
            out.push_back(n << 8 | 0x09);
        else if (sscanf(tok.c_str(), "str%u", &n) == 1)
            out.push_back(n << 8 | 0x17);
        else if (sscanf(tok.c_str(), "arr%u*%u", &n, &e) == 2) {
            unsigned log2 = 0;
            while ((1u << log2) < e)
                ++log2;
            EXPECT_EQ(1u << log2, e) << tok;
            out.push_back(n << 8 | log2 << 4 | 0x0B);
            out.push_back(0x06);
        } else
            ADD_FAILURE() << "unknown token " << tok;
        if (groupMax)
            out[structAt] = groupMax << 8 | 0x0C;
    }
    return out;
}

// Checks one direction of a set against its catalogue table: the same ids in the same order,
// the same field words, valid with the channel's field limit, and the listed record sizes.
template <typename Def>
void CheckDefs(const char* what, const Def* defs, uint32_t count, const std::vector<Row>& rows,
               uint32_t maxFieldBytes) {
    ASSERT_EQ(count, rows.size()) << what;
    std::map<uint32_t, int> seen;
    for (uint32_t i = 0; i < count; ++i) {
        const Row& r = rows[i];
        std::vector<uint32_t> expect = Words(r.id, r.fields);
        std::vector<uint32_t> got(defs[i].cmds, defs[i].cmds + defs[i].count);
        EXPECT_EQ(got, expect) << what << " " << r.id << ": " << r.fields;
        EXPECT_EQ(MsgDefCalcBytes(defs[i].cmds, defs[i].count, maxFieldBytes), r.bytes)
            << what << " " << r.id;
        EXPECT_LE(r.bytes, MSG_MAX_BUFFER_SIZE) << what << " " << r.id;
        EXPECT_EQ(seen[r.id]++, 0) << what << " defines " << r.id << " twice";
    }
}

inline void CheckSet(const ProtoMsgSet& set, const std::vector<Row>& send,
                     const std::vector<Row>& recv) {
    CheckDefs("send", set.sendDefs, set.sendCount, send, MSG_MAX_FIELD_BYTES_SEND);
    CheckDefs("recv", set.recvDefs, set.recvCount, recv, MSG_MAX_FIELD_BYTES_RECV);
    for (uint32_t i = 0; i < set.recvCount; ++i)
        EXPECT_NE(set.recvDefs[i].dispatch, nullptr) << set.recvDefs[i].cmds[0];
}

// A message record in its memory form.
struct Record {
    Bytes b;
    Record& U32(uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    Record& Raw(const Bytes& v) {
        b.insert(b.end(), v.begin(), v.end());
        return *this;
    }
    // A string slot of `chars` characters: the text, its terminator, then zeros.
    Record& Str(const std::u16string& s, uint32_t chars) {
        size_t start = b.size();
        b.resize(start + chars * 2, 0);
        for (size_t i = 0; i < s.size() && i < chars; ++i) {
            b[start + 2 * i] = uint8_t(s[i]);
            b[start + 2 * i + 1] = uint8_t(s[i] >> 8);
        }
        return *this;
    }
    Record& Fill(uint32_t bytes, uint8_t v = 0) {
        b.insert(b.end(), bytes, v);
        return *this;
    }
};

inline std::string Hex(const Bytes& b) {
    std::string s;
    char t[3];
    for (uint8_t c : b) {
        snprintf(t, sizeof(t), "%02x", c);
        s += t;
    }
    return s;
}

inline Bytes FromHex(const std::string& h) {
    Bytes b;
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        b.push_back(uint8_t(std::stoul(h.substr(i, 2), nullptr, 16)));
    return b;
}

inline void Collect(uintptr_t context, const void* data, uint32_t bytes) {
    auto* out = reinterpret_cast<Bytes*>(context);
    const uint8_t* p = static_cast<const uint8_t*>(data);
    out->insert(out->end(), p, p + bytes);
}

// The definition of id in one direction of a set.
template <typename Def> const Def* Find(const Def* defs, uint32_t count, uint32_t id) {
    for (uint32_t i = 0; i < count; ++i)
        if (defs[i].cmds[0] == id)
            return &defs[i];
    return nullptr;
}

inline Bytes Encode(const ProtoMsgSet& set, const Record& r) {
    uint32_t id = uint32_t(r.b[0]) | uint32_t(r.b[1]) << 8;
    const MsgSendDef* def = Find(set.sendDefs, set.sendCount, id);
    EXPECT_NE(def, nullptr) << id;
    Bytes out;
    if (def)
        MsgEncode(*def, r.b.data(), uint32_t(r.b.size()),
                  MsgWriter{Collect, reinterpret_cast<uintptr_t>(&out)});
    return out;
}

inline Bytes EncodeWords(const ProtoMsgSet& set, const std::vector<uintptr_t>& words) {
    const MsgSendDef* def = Find(set.sendDefs, set.sendCount, uint32_t(words[0]));
    EXPECT_NE(def, nullptr) << words[0];
    Bytes out;
    if (def)
        MsgEncodeWords(*def, words.data(), uint32_t(words.size()),
                       MsgWriter{Collect, reinterpret_cast<uintptr_t>(&out)});
    return out;
}

// The wire bytes of a message from the independent encoder: "ID fields" in the notation and
// the field values as JSON (see tests/net/msgwire.py).
inline std::string Python(uint32_t id, const std::string& fields, const std::string& values) {
    const std::string notation = std::to_string(id) + " " + fields;
    const std::string out = nettest::MsgWire(notation, values);
    EXPECT_FALSE(out.empty()) << notation << " " << values;
    return out;
}

// Decodes through a set's receive definitions, indexed by id as a channel holds them.
struct Receiver {
    std::vector<MsgDef> table;
    std::vector<uint8_t> buffer;
    MsgDecodeState state{};
    MsgReader reader{};

    explicit Receiver(const ProtoMsgSet& set) {
        uint32_t most = 4;
        for (uint32_t i = 0; i < set.recvCount; ++i) {
            const MsgDef& d = set.recvDefs[i];
            if (d.cmds[0] >= table.size())
                table.resize(d.cmds[0] + 1, MsgDef{nullptr, 0, nullptr});
            table[d.cmds[0]] = d;
            most = std::max(most, MsgDefCalcBytes(d.cmds, d.count, MSG_MAX_FIELD_BYTES_RECV));
        }
        buffer.assign(most, 0);
    }

    bool Feed(const Bytes& piece, uintptr_t param = 0) {
        MsgReaderSet(&reader, piece.data(), uint32_t(piece.size()));
        return MsgDecode(&state, &reader, MsgRecvTable{table.data(), uint32_t(table.size())},
                         buffer.data(), uint32_t(buffer.size()), param);
    }
};

// Handlers that keep every record they are given, whole, in `records`.
struct Capture {
    static inline std::vector<Bytes> records;
    static inline const ProtoMsgSet* set = nullptr;
    static inline bool refuse = false;

    static bool Handler(const void* record, uintptr_t) {
        const uint8_t* r = static_cast<const uint8_t*>(record);
        uint32_t id = uint32_t(r[0]) | uint32_t(r[1]) << 8;
        const MsgDef* def = Find(set->recvDefs, set->recvCount, id);
        uint32_t bytes = MsgDefCalcBytes(def->cmds, def->count, MSG_MAX_FIELD_BYTES_RECV);
        records.emplace_back(r, r + bytes);
        return !refuse;
    }
    static void Reset(const ProtoMsgSet* s) {
        records.clear();
        set = s;
        refuse = false;
    }
};

// Expects the leading bytes of a decoded record, that is the slots the message filled.
inline void ExpectPrefix(const Bytes& got, const Record& expect, const char* what) {
    ASSERT_GE(got.size(), expect.b.size()) << what;
    EXPECT_EQ(Hex(Bytes(got.begin(), got.begin() + expect.b.size())), Hex(expect.b)) << what;
}

using SetHandlerProc = void (*)(uint32_t msgId, MsgDispatchProc proc);

// Decodes one message of a set through its own dispatch (the handler installed for the id
// keeps the record) and expects the record's leading bytes. Every truncation of the message
// waits for more and hands out nothing; fed byte by byte it decodes the same.
inline void CheckDecode(const ProtoMsgSet& set, SetHandlerProc setHandler, const Bytes& wire,
                        const Record& expect) {
    uint32_t id = uint32_t(wire[0]) | uint32_t(wire[1]) << 8;
    std::string what = "message " + std::to_string(id);
    Capture::Reset(&set);
    setHandler(id, Capture::Handler);
    {
        Receiver rx(set);
        EXPECT_TRUE(rx.Feed(wire)) << what;
        ASSERT_EQ(Capture::records.size(), 1u) << what;
        ExpectPrefix(Capture::records[0], expect, what.c_str());
    }
    for (size_t len = 0; len < wire.size(); ++len) {
        Capture::records.clear();
        Receiver rx(set);
        EXPECT_TRUE(rx.Feed(Bytes(wire.begin(), wire.begin() + len))) << what << " " << len;
        EXPECT_TRUE(Capture::records.empty()) << what << " cut to " << len;
    }
    {
        Capture::records.clear();
        Receiver rx(set);
        for (uint8_t b : wire)
            EXPECT_TRUE(rx.Feed(Bytes{b})) << what;
        ASSERT_EQ(Capture::records.size(), 1u) << what;
        ExpectPrefix(Capture::records[0], expect, what.c_str());
    }
    setHandler(id, nullptr);
}

// A message that breaks the set's definitions is refused and nothing is handed out.
inline void CheckRefused(const ProtoMsgSet& set, const Bytes& wire, const char* what) {
    Capture::Reset(&set);
    Receiver rx(set);
    EXPECT_FALSE(rx.Feed(wire)) << what;
    EXPECT_TRUE(Capture::records.empty()) << what;
}

} // namespace proto_test
