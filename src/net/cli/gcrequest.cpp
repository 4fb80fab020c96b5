/*
 * Turns the game's account, character, friend, store and game log-in calls into requests on the
 * authentication connection, and their outcomes into application messages. A public function
 * creates a request object, copies its inputs into it and then runs the transaction update, so the
 * fields must be complete before that last step. Send builds an array of words: the message
 * number, the request id, then values or pointers. Reply handlers find the request again by the id
 * in the record and fill its result, and some also mark it done. Complete puts the error into that
 * result and posts it. The reply handlers must be installed before answers can reach a request.
 */
#include "net/cli/gcrequest.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>
#include <string.h>

#include "os/netaddr.h"
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "net/proto/protoauth.h"
#include "net/pncencrypt/gmentropy.h"
#include "net/pncencrypt/pncencrypt.h"
#include "net/cli/gcaccount.h"
#include "net/cli/gcauth.h"
#include "net/cli/gcevent.h"

namespace {

// Counts of 16-bit characters with the terminator included. The size checks below hold only for 20
// in a name and 64 in an address, for example 4 + 20 * 2 = 44 in DeleteCharacter.
constexpr uint32_t NAME = GC_CHAR_NAME_CHARS;
constexpr uint32_t EMAIL = GC_ACCOUNT_NAME_CHARS;
// The game flag is what GcTransCancel(TRANS_KIND_GAME) names when a new game log-in starts, so
// kinds 14 and 15 carry it.
constexpr uint32_t KIND_GAME_ENTRY = TRANS_KIND_NET | TRANS_KIND_GAME;

// Offsets are in bytes from the start of the record. The copy through memcpy makes no demand on
// the record's alignment. The handlers below read their first field at offset 4.
uint32_t Load32(const void* record, uint32_t offset) {
    uint32_t v;
    memcpy(&v, static_cast<const uint8_t*>(record) + offset, sizeof(v));
    return v;
}
// Copies the whole fixed-size field and then forces a terminator, so a field that arrives full
// loses its last character: 20 received characters leave 19. The count must be at least 1.
void LoadText(char16_t* dest, uint32_t chars, const void* record, uint32_t offset) {
    memcpy(dest, static_cast<const uint8_t*>(record) + offset, chars * sizeof(char16_t));
    dest[chars - 1] = 0;
}
// Carries a pointer as a message word. The data behind it must stay alive and unchanged until
// GcAuthSendWords returns.
uintptr_t W(const void* p) {
    return reinterpret_cast<uintptr_t>(p);
}
// Treats a null source as empty text. The count is the full size of the destination, terminator
// included.
void Copy(char16_t* dest, const char16_t* src, uint32_t chars) {
    StrCopy(dest, src ? src : u"", chars);
}

// The id comes out of a received record, so it proves nothing about the type of the request.
// Comparing the kind number, with the flags masked off, is what makes the downcast valid. An
// unknown id, a request that is not waiting or another kind gives null.
GcRequest* FindWaiting(uint32_t id, uint32_t kindNumber) {
    GcTrans* trans = GcTransFind(id);
    if (!trans || trans->m_state != TRANS_STATE_WAIT ||
        (trans->m_kind & TRANS_KIND_NUMBER_MASK) != kindNumber)
        return nullptr;
    return static_cast<GcRequest*>(trans);
}

// The proof of a password: a nonce and the challenge of the session over the stored digest.
struct Proof {
    uint32_t nonce;
    uint8_t challenge[GM_DIGEST_BYTES];
};
// Made at send time with a new nonce for each proof, because the challenge belongs to the session
// in use then. The nonce travels beside the result, as the digest cannot be recomputed without it.
void MakeProof(const uint8_t oldDigest[GM_DIGEST_BYTES], Proof* proof) {
    proof->nonce = 0;
    GmEntropyGetBytes(sizeof(proof->nonce), &proof->nonce);
    GmChallengeDigest(proof->nonce, GcAuthGetChallenge(), oldDigest, proof->challenge);
}

// Kind 2.
class ChangeEmail final : public GcRequest {
  public:
    ChangeEmail() : GcRequest(TRANS_KIND_NET | 2, GC_PROTOCOL_AUTH) {}
    ~ChangeEmail() override {
        explicit_bzero(m_oldDigest, sizeof(m_oldDigest));
        explicit_bzero(m_newDigest, sizeof(m_newDigest));
    }
    void Send() override {
        Proof proof;
        MakeProof(m_oldDigest, &proof);
        // The same address (as lower-cased) goes as an empty text.
        const char16_t* email = StrCmp(m_r.newEmail, m_r.accountName) ? m_r.newEmail : u"";
        const uintptr_t words[] = {5,       m_id, proof.nonce, W(proof.challenge), W(m_newDigest),
                                   W(email)};
        // The words only point at the proof and the digest, so the wipe must come after the send
        // call.
        GcAuthSendWords(words, 6);
        explicit_bzero(&proof, sizeof(proof));
    }
    void Complete() override {
        m_r.error = m_error;
        // The log-in name follows the new address only if the old one stood as rejected or
        // returned when the request was made. With any other status, or on an error, the current
        // account name stays.
        if (!m_error && (m_statusAtCreation == GC_MAIL_VALIDATION_REJECTED ||
                         m_statusAtCreation == GC_MAIL_VALIDATION_RETURNED))
            GcSetAccountName(m_r.newEmail);
        GcPost(GC_APP_MSG_EMAIL_CHANGED, &m_r, sizeof(m_r));
    }
    // Holds the inputs and is also the exact block of bytes posted to the game. The digests are
    // kept outside it so that they are never posted.
    struct {
        uint32_t error;
        char16_t accountName[EMAIL];
        char16_t newEmail[EMAIL];
    } m_r{};
    uint32_t m_statusAtCreation = 0;
    uint8_t m_oldDigest[GM_DIGEST_BYTES]{};
    uint8_t m_newDigest[GM_DIGEST_BYTES]{};
};
// The error takes 4 bytes and each address 64 * 2 = 128, so 4 + 128 + 128 = 260. A changed member
// changes what the game reads.
static_assert(sizeof(ChangeEmail::m_r) == 260);

// Kind 5.
class ChangePassword final : public GcRequest {
  public:
    ChangePassword() : GcRequest(TRANS_KIND_NET | 5, GC_PROTOCOL_AUTH) {}
    ~ChangePassword() override {
        explicit_bzero(m_oldDigest, sizeof(m_oldDigest));
        explicit_bzero(m_newDigest, sizeof(m_newDigest));
    }
    void Send() override {
        Proof proof;
        MakeProof(m_oldDigest, &proof);
        const uintptr_t words[] = {25, m_id, proof.nonce, W(proof.challenge), W(m_newDigest)};
        GcAuthSendWords(words, 5);
        explicit_bzero(&proof, sizeof(proof));
    }
    void Complete() override {
        m_r.error = m_error;
        GcPost(GC_APP_MSG_PASSWORD_CHANGED, &m_r, sizeof(m_r));
    }
    // The posted result names the account but holds neither digest.
    struct {
        uint32_t error;
        char16_t accountName[EMAIL];
    } m_r{};
    uint8_t m_oldDigest[GM_DIGEST_BYTES]{};
    uint8_t m_newDigest[GM_DIGEST_BYTES]{};
};
static_assert(sizeof(ChangePassword::m_r) == 132);

// Requests whose request is {id} or {id, one value} and whose result is the error alone.
class Simple final : public GcRequest {
  public:
    Simple(uint32_t kind, uint32_t msg, uint32_t post, bool withValue, uint32_t value)
        : GcRequest(TRANS_KIND_NET | kind, GC_PROTOCOL_AUTH), m_msg(msg), m_post(post),
          m_withValue(withValue), m_value(value) {}
    void Send() override {
        // The value always sits in the array, and the word count decides whether it is sent: 3
        // words with it, 2 without.
        const uintptr_t words[] = {m_msg, m_id, m_value};
        GcAuthSendWords(words, m_withValue ? 3 : 2);
    }
    void Complete() override {
        // Kind 37 reports the value of message 38 after the error.
        const uint32_t result[2] = {m_error, m_result};
        GcPost(m_post, result, m_post == GC_APP_MSG_STORE_REQUEST25 ? 8 : 4);
    }
    uint32_t m_msg, m_post;
    bool m_withValue;
    uint32_t m_value;
    // Filled by OnStoreValue for kind 37 and left at 0 if no such reply came.
    uint32_t m_result = 0;
};

// Kind 4.
class PasswordReset final : public GcRequest {
  public:
    PasswordReset() : GcRequest(TRANS_KIND_NET | 4, GC_PROTOCOL_AUTH) {}
    void Send() override {
        const uintptr_t words[] = {24, m_id, W(m_r.email)};
        GcAuthSendWords(words, 3);
    }
    void Complete() override {
        m_r.error = m_error;
        GcPost(GC_APP_MSG_PASSWORD_RESET, &m_r, sizeof(m_r));
    }
    struct {
        uint32_t error;
        char16_t email[EMAIL];
    } m_r{};
};

// Kind 12.
class DeleteCharacter final : public GcRequest {
  public:
    DeleteCharacter() : GcRequest(TRANS_KIND_NET | 12, GC_PROTOCOL_AUTH) {}
    void Send() override {
        // StrCmp gives 0 for equal names, so this runs when the character to delete is the current
        // one. The selection is dropped before the server answers and is not restored if the
        // deletion fails.
        if (!StrCmp(m_r.name, GcGetCurrentCharacterName(), NAME)) {
            GcClearCurrentCharacter();
            m_kind |= TRANS_KIND_REPORT_LOGIN;
        }
        const uintptr_t words[] = {7, m_id, W(m_r.name)};
        GcAuthSendWords(words, 3);
    }
    void Complete() override {
        m_r.error = m_error;
        // The local entry is kept and only marked as deleted, and only after the server agreed. A
        // name that is not in the list gets an entry.
        if (!m_error)
            GcCharacterFindOrAdd(m_r.name)->status = GC_CHARACTER_DELETED_STATUS;
        GcPost(GC_APP_MSG_CHARACTER_DELETED, &m_r, sizeof(m_r));
    }
    struct {
        uint32_t error;
        char16_t name[NAME];
    } m_r{};
};
static_assert(sizeof(DeleteCharacter::m_r) == 44);

// Kind 19, in two forms.
class Rename final : public GcRequest {
  public:
    // Both forms send the same fields and share the result layout. They differ only in the message
    // number and the code posted.
    Rename(uint32_t msg, uint32_t post)
        : GcRequest(TRANS_KIND_NET | 19, GC_PROTOCOL_AUTH), m_msg(msg), m_post(post) {}
    void Send() override {
        const uintptr_t words[] = {m_msg, m_id, W(m_r.oldName), W(m_r.newName)};
        GcAuthSendWords(words, 4);
    }
    void Complete() override {
        m_r.error = m_error;
        if (!m_error) {
            // The entry has to be looked up by the old name before that name is overwritten. If
            // the old name was not listed, the entry added for it takes the new name at once.
            GcCharacter* entry = GcCharacterFindOrAdd(m_r.oldName);
            Copy(entry->name, m_r.newName, NAME);
            entry->listValue = 0;
        }
        GcPost(m_post, &m_r, sizeof(m_r));
    }
    uint32_t m_msg, m_post;
    // The new name comes first in the posted block, although the message sends the old name first.
    struct {
        uint32_t error;
        char16_t newName[NAME];
        char16_t oldName[NAME];
    } m_r{};
};
static_assert(sizeof(Rename::m_r) == 84);

// Kind 17.
class NameRequest final : public GcRequest {
  public:
    NameRequest() : GcRequest(TRANS_KIND_NET | 17, GC_PROTOCOL_AUTH) {}
    void Send() override {
        // The current character is cleared before asking, and Complete sets an id again only on
        // success, so a refused name leaves none selected.
        GcClearCurrentCharacter();
        m_kind |= TRANS_KIND_REPORT_LOGIN;
        const uintptr_t words[] = {10, m_id, W(m_r.name)};
        GcAuthSendWords(words, 3);
    }
    // The 16-byte id is held in the result until Complete, so an error that comes after this reply
    // still keeps it from becoming the current character.
    void OnAccountReply(const void* record) override {
        memcpy(m_r.id, static_cast<const uint8_t*>(record) + 48, 16);
    }
    void OnAddress(const NetAddr& addr, uint32_t value) override {
        m_r.addr = addr;
        m_r.value = value;
    }
    void Complete() override {
        m_r.error = m_error;
        if (!m_error)
            GcSetCurrentCharacterId(m_r.id);
        GcPost(GC_APP_MSG_CHARACTER_NAME, &m_r, sizeof(m_r));
    }
    GcCharacterNameResult m_r{};
};

// Kind 18.
class Summary final : public GcRequest {
  public:
    Summary() : GcRequest(TRANS_KIND_NET | 18, GC_PROTOCOL_AUTH) {}
    void Send() override {
        // The length precedes the pointer to the summary bytes, so only the used part needs to be
        // read from the buffer.
        const uintptr_t words[] = {9, m_id, W(m_r.name), m_r.size, W(m_r.summary)};
        GcAuthSendWords(words, 5);
    }
    void Complete() override {
        m_r.error = m_error;
        GcPost(GC_APP_MSG_CHARACTER_SUMMARY, &m_r, sizeof(m_r));
        // Brings the local entry in line with what the server accepted. The whole 64-byte buffer
        // is copied; bytes past the size are zero because the result starts zeroed, and dataBytes
        // tells how many count.
        if (!m_error) {
            GcCharacter* entry = GcCharacterFindOrAdd(m_r.name);
            entry->status = 0;
            memcpy(entry->id, m_id16, 16);
            entry->dataBytes = m_r.size;
            memcpy(entry->data, m_r.summary, sizeof(entry->data));
        }
    }
    struct {
        uint32_t error;
        uint32_t size;
        char16_t name[NAME];
        uint8_t summary[GC_SUMMARY_MAX_BYTES];
    } m_r{};
    // Kept out of the posted result; used only to update the local entry. It stays zero if the
    // caller gave no id.
    uint8_t m_id16[16]{};
};
// 4 for the error, 4 for the size, 40 for the name and 64 for the summary make 112.
static_assert(sizeof(Summary::m_r) == 112);

// Kind 22, by names or by id.
class Friend final : public GcRequest {
  public:
    Friend() : GcRequest(TRANS_KIND_NET | 22, GC_PROTOCOL_AUTH) {}
    void Send() override {
        // The two forms are different messages. By id, the friend's name is not sent at all and
        // serves only the posted result, where a text from the server may replace it.
        if (m_byId) {
            const uintptr_t words[] = {12, m_id, m_r.value, W(m_r.id)};
            GcAuthSendWords(words, 4);
        } else {
            const uintptr_t words[] = {26, m_id, m_r.value, W(m_r.characterName),
                                       W(m_r.friendName)};
            GcAuthSendWords(words, 5);
        }
    }
    void OnText(const char16_t* text) override {
        // An empty text from the server keeps the name the caller supplied.
        if (text[0])
            Copy(m_r.friendName, text, NAME);
    }
    void Complete() override {
        m_r.error = m_error;
        GcPost(GC_APP_MSG_FRIEND_REQUEST, &m_r, sizeof(m_r));
    }
    bool m_byId = false;
    struct {
        uint32_t error;
        uint32_t value;
        uint8_t id[16];
        char16_t characterName[NAME];
        char16_t friendName[NAME];
    } m_r{};
};
// 4 + 4 + 16 + 40 + 40 = 104. OnPresence10 posts a block of the same layout under the same code,
// so the two must change together.
static_assert(sizeof(Friend::m_r) == 104);

// Kind 24.
class Friend2 final : public GcRequest {
  public:
    Friend2() : GcRequest(TRANS_KIND_NET | 24, GC_PROTOCOL_AUTH) {}
    void Send() override {
        const uintptr_t words[] = {27, m_id, W(m_r.id), W(m_r.name)};
        GcAuthSendWords(words, 4);
    }
    // Unlike in Friend, an empty text replaces the name here.
    void OnText(const char16_t* text) override { Copy(m_r.name, text, NAME); }
    void Complete() override {
        m_r.error = m_error;
        GcPost(GC_APP_MSG_FRIEND_REQUEST2, &m_r, sizeof(m_r));
    }
    struct {
        uint32_t error;
        uint8_t id[16];
        char16_t name[NAME];
    } m_r{};
};
static_assert(sizeof(Friend2::m_r) == 60);

// Kind 38: its name is the security card's answer, a secret wiped with the request.
class FriendLogin final : public GcRequest {
  public:
    FriendLogin() : GcRequest(TRANS_KIND_NET | 38, GC_PROTOCOL_AUTH) {}
    // Covers a request that is destroyed before it was ever sent.
    ~FriendLogin() override { explicit_bzero(m_answer, sizeof(m_answer)); }
    void Send() override {
        const uintptr_t words[] = {50, m_id, W(m_answer)};
        GcAuthSendWords(words, 3);
        explicit_bzero(m_answer, sizeof(m_answer)); // sent once, not needed again
    }
    void Complete() override { GcPost(GC_APP_MSG_FRIEND_LOGIN, &m_error, sizeof(m_error)); }
    // One character more than the longest answer, and zeroed, so an answer copied without its
    // terminator still ends in a null.
    char16_t m_answer[GC_FRIEND_LOGIN_CHARS + 1]{};
};

// Kind 14.
class DistrictCounts final : public GcRequest {
  public:
    DistrictCounts() : GcRequest(KIND_GAME_ENTRY | 14, GC_PROTOCOL_AUTH) {}
    void Send() override {
        // The message wants a, c, b, while the posted result keeps a, b, c.
        const uintptr_t words[] = {11, m_id, m_r.a, m_r.c, m_r.b};
        GcAuthSendWords(words, 5);
    }
    void Complete() override {
        m_r.error = m_error;
        GcPost(GC_APP_MSG_DISTRICT_COUNTS, &m_r, sizeof(m_r));
    }
    struct {
        uint32_t error;
        uint32_t a, b, c;
        uint32_t total;
        uint32_t counts[GC_DISTRICT_COUNTS];
    } m_r{};
};
static_assert(sizeof(DistrictCounts::m_r) == 64);

// Kind 15.
class GameLogin final : public GcRequest {
  public:
    GameLogin() : GcRequest(KIND_GAME_ENTRY | 15, GC_PROTOCOL_AUTH) {}
    void Send() override {
        // Message 37, with the 16-byte extra, is used when the top bit is clear and the low five
        // bits equal 2; otherwise message 41 carries the plain value. For example 0x22 gives 2 and
        // takes 37, 11 takes 41, and 0x80000002 is negative and takes 41.
        if (int32_t(m_r.gameType) >= 0 && (m_r.gameType & 0x1F) == 2) {
            const uintptr_t words[] = {37,    m_id,          m_r.gameType, m_r.b,
                                       m_r.c, m_r.territory, W(m_r.extra)};
            GcAuthSendWords(words, 7);
        } else {
            const uintptr_t words[] = {41,    m_id,          m_r.gameType, m_r.b,
                                       m_r.c, m_r.territory, m_r.value};
            GcAuthSendWords(words, 7);
        }
    }
    void OnAddress(const NetAddr& addr, uint32_t value) override {
        m_r.addr = addr;
        // The server's value replaces the requested territory, and Complete then stores that one
        // as the current territory.
        m_r.territory = value;
    }
    void Complete() override {
        m_r.error = m_error;
        // A failed log-in leaves the remembered territory as it was.
        if (!m_error)
            GcSetTerritory(m_r.territory);
        GcPost(GC_APP_MSG_GAME_LOGIN, &m_r, sizeof(m_r));
        m_kind |= TRANS_KIND_REPORT_LOGIN;
    }
    struct {
        uint32_t error;
        uint32_t gameType, b, c, territory, value;
        uint8_t characterId[16];
        uint8_t extra[16];
        NetAddr addr;
        uint32_t serverValue;
    } m_r{};
};
// Six 4-byte values, two 16-byte blocks, a 24-byte address and the server value: 24 + 32 + 24 + 4
// = 84.
static_assert(sizeof(GameLogin::m_r) == 84);

// Store requests (kinds 29 to 35). The request is {id, values, texts} unless a kind builds
// its own; the posted result is the bytes of m_result, the error first, that the replies fill.
class StoreRequest : public GcRequest {
  public:
    // The result buffer starts zeroed and never grows. Its size must cover every offset that the
    // reply handlers of the kind write to.
    StoreRequest(uint32_t kind, uint32_t msg, uint32_t post, uint32_t resultBytes)
        : GcRequest(TRANS_KIND_NET | kind, GC_PROTOCOL_AUTH), m_msg(msg), m_post(post),
          m_result(resultBytes) {}
    // The limit includes the terminator, so a limit of 4 keeps at most 3 characters. A null text
    // is added as an empty one, because the message tells texts apart by position alone.
    void AddText(const char16_t* text, uint32_t chars) {
        std::u16string& t = m_texts.emplace_back(text ? text : u"");
        if (t.size() >= chars)
            t.resize(chars - 1);
    }
    void Send() override {
        // Room for the message number, the id, five values and the texts of a purchase, the
        // largest request sent this way. A kind with more needs a larger array.
        uintptr_t words[2 + 5 + GC_STORE_PURCHASE_TEXTS];
        uint32_t count = 0;
        words[count++] = m_msg;
        words[count++] = m_id;
        for (uint32_t v : m_values)
            words[count++] = v;
        // The pointers lead into the strings held by the request, which do not change before the
        // send returns.
        for (const std::u16string& t : m_texts)
            words[count++] = W(t.c_str());
        GcAuthSendWords(words, count);
    }
    void Complete() override {
        // The first four bytes of the result belong to the error, so replies fill it from offset 4
        // on.
        memcpy(m_result.data(), &m_error, sizeof(m_error));
        GcPost(m_post, m_result.data(), uint32_t(m_result.size()));
    }
    void Store32(uint32_t offset, uint32_t value) {
        memcpy(m_result.data() + offset, &value, sizeof(value));
    }
    uint32_t Load(uint32_t offset) const { return Load32(m_result.data(), offset); }

    uint32_t m_msg, m_post;
    std::vector<uint32_t> m_values;
    std::vector<std::u16string> m_texts;
    std::vector<uint8_t> m_result;
};

// Kinds 30 and 31: the result is the value of message 28.
class StoreValueRequest final : public StoreRequest {
  public:
    using StoreRequest::StoreRequest;
    void Complete() override {
        // Written before the base class posts the buffer, which makes the result {error, value} in
        // 8 bytes.
        Store32(4, m_value);
        StoreRequest::Complete();
    }
    uint32_t m_value = 0;
};

// 4 bytes of error and 32 of prices, so 36.
constexpr uint32_t PRICE_BYTES = 4 + sizeof(GcStorePrice);
// Room for 16 entries of 4 bytes.
constexpr uint32_t CHECKOUT_LIST_BYTES = 64;

// Kind 32. The payment texts are secret: they travel only encrypted, and are wiped.
class CardPurchase final : public StoreRequest {
  public:
    CardPurchase() : StoreRequest(32, 54, GC_APP_MSG_STORE_CARD_PURCHASE, PRICE_BYTES) {}
    // Covers a purchase destroyed before it was sent; Send wipes the texts itself.
    ~CardPurchase() override { Wipe(); }
    void Wipe() {
        explicit_bzero(m_paymentA, sizeof(m_paymentA));
        explicit_bzero(m_paymentB, sizeof(m_paymentB));
        explicit_bzero(m_tail, sizeof(m_tail));
    }
    void Send() override {
        std::fill(m_result.begin(), m_result.end(), 0);
        uint8_t encrypted[PNC_MODULUS_BYTES];
        // Both payment texts go into one encrypted block of the size of the modulus, the only form
        // in which they are sent whole.
        PncEncrypt(sizeof(encrypted), encrypted, m_paymentA, m_paymentB);
        // The clear tail is the last two characters of the first payment text.
        const uint32_t chars = StrLen(m_paymentA);
        // The size of 3 is two characters and the terminator. A text of 16 characters is copied
        // from index 14; one of two or fewer is copied from its start.
        Copy(m_tail, m_paymentA + (chars > 2 ? chars - 2 : 0), 3);
        // Two leading words, five values, the block and the tail, up to 13 texts, and two counts
        // with their lists: 26 words. GcStoreCardPurchase adds 12 texts and so uses 25.
        uintptr_t words[2 + 5 + 2 + 13 + 4];
        uint32_t n = 0;
        words[n++] = m_msg;
        words[n++] = m_id;
        for (uint32_t v : m_values)
            words[n++] = v;
        words[n++] = W(encrypted);
        words[n++] = W(m_tail);
        for (const std::u16string& t : m_texts)
            words[n++] = W(t.c_str());
        // Each list is preceded by its own count, so the same count is sent twice.
        words[n++] = m_itemCount;
        words[n++] = W(m_itemIds);
        words[n++] = m_itemCount;
        words[n++] = W(m_itemCounts);
        GcAuthSendWords(words, n);
        // The wipe waits for the send, which still reads through these pointers. Since the payment
        // texts are gone afterwards, a purchase can be sent only once.
        explicit_bzero(encrypted, sizeof(encrypted));
        Wipe();
    }
    uint32_t m_value = 0; // message 28's; the result does not carry it
    char16_t m_paymentA[32]{};
    char16_t m_paymentB[6]{};
    char16_t m_tail[3]{};
    uint32_t m_itemCount = 0;
    uint32_t m_itemIds[GC_STORE_MAX_ITEMS]{};
    uint32_t m_itemCounts[GC_STORE_MAX_ITEMS]{};
};

// Kind 35.
class Checkout final : public StoreRequest {
  public:
    Checkout()
        : StoreRequest(35, 43, GC_APP_MSG_STORE_CHECKOUT, PRICE_BYTES + 4 + 2 * CHECKOUT_LIST_BYTES) {}
    void Send() override {
        // Both lists have the same length, yet the message carries the count before each of them.
        const uintptr_t words[] = {m_msg,   m_id, m_count, W(m_ids),
                                   m_count, W(m_values128)};
        GcAuthSendWords(words, 6);
    }
    uint32_t m_count = 0;
    uint32_t m_ids[GC_STORE_MAX_ITEMS]{};
    uint32_t m_values128[GC_STORE_MAX_ITEMS]{};
};
static_assert(PRICE_BYTES + 4 + 2 * CHECKOUT_LIST_BYTES == 168);

// Returns the request only if it is waiting and of a listed kind. The list must name only kinds
// built on StoreRequest (29 to 35), since the cast relies on it.
StoreRequest* FindStore(uint32_t id, std::initializer_list<uint32_t> kinds) {
    GcTrans* trans = GcTransFind(id);
    if (!trans || trans->m_state != TRANS_STATE_WAIT)
        return nullptr;
    const uint32_t kind = trans->m_kind & TRANS_KIND_NUMBER_MASK;
    for (uint32_t k : kinds)
        if (k == kind)
            return static_cast<StoreRequest*>(static_cast<GcRequest*>(trans));
    return nullptr;
}

// Message 28 {id, value}.
bool OnStoreValue28(const void* record, uintptr_t) {
    StoreRequest* t = FindStore(Load32(record, 4), {30, 31, 32});
    // A reply that matches no waiting request is ignored. The return value stays true, because
    // false is kept for a break of the protocol, as in OnCheckoutLists.
    if (!t)
        return true;
    // CardPurchase and StoreValueRequest each have a value member of their own, so the kind must
    // choose the cast.
    if ((t->m_kind & TRANS_KIND_NUMBER_MASK) == 32)
        static_cast<CardPurchase*>(t)->m_value = Load32(record, 8);
    else
        static_cast<StoreValueRequest*>(t)->m_value = Load32(record, 8);
    return true;
}

// Message 29 {id, a, b}: ends the catalogue.
bool OnCatalogEnd(const void* record, uintptr_t) {
    StoreRequest* t = FindStore(Load32(record, 4), {29});
    if (!t)
        return true;
    t->Store32(GC_CATALOG_OFS_B, Load32(record, 12));
    t->Store32(GC_CATALOG_OFS_A, Load32(record, 8));
    // Only this message ends the catalogue; the entries before it leave the request waiting. The
    // error is not touched, so one set by an overfull catalogue remains for Complete to post.
    t->m_state = TRANS_STATE_DONE;
    return true;
}

// Message 35 {id, value, three 16-byte values, name}: one catalogue entry.
bool OnCatalogEntry(const void* record, uintptr_t) {
    StoreRequest* t = FindStore(Load32(record, 4), {29});
    if (!t)
        return true;
    // The count inside the result doubles as the index of the next free entry.
    const uint32_t index = t->Load(GC_CATALOG_OFS_COUNT);
    // An entry beyond the last place is dropped and the error noted, but the request goes on
    // waiting for message 29.
    if (index >= GC_CATALOG_ENTRIES) {
        t->m_error = GC_ERROR_CATALOG_FULL;
        return true;
    }
    t->Store32(GC_CATALOG_OFS_VALUES + 4 * index, Load32(record, 8));
    // The result is stored by column: each plane holds one word of every entry. For k = 5 the
    // source is 12 + 16 + 4 = 32, and the target is the sixth plane at this entry's index.
    for (uint32_t k = 0; k < GC_CATALOG_PLANES; ++k)
        t->Store32(GC_CATALOG_OFS_PLANES + k * 4 * GC_CATALOG_ENTRIES + 4 * index,
                   Load32(record, 12 + 16 * (k / 4) + 4 * (k % 4)));
    LoadText(reinterpret_cast<char16_t*>(t->m_result.data() + GC_CATALOG_OFS_NAME), 16, record, 60);
    // Raised last, so the writes above all use the old index.
    t->Store32(GC_CATALOG_OFS_COUNT, index + 1);
    return true;
}

// Message 30 {id, A, B, C, F1..F5}: the price block. It does not end the request.
bool OnStorePrice(const void* record, uintptr_t) {
    StoreRequest* t = FindStore(Load32(record, 4), {32, 33, 35});
    if (!t)
        return true;
    GcStorePrice price{};
    price.a = Load32(record, 8);
    price.c = Load32(record, 16);
    // For a checkout the second price word is not taken over and stays 0.
    if ((t->m_kind & TRANS_KIND_NUMBER_MASK) != 35)
        price.b = Load32(record, 12);
    for (uint32_t i = 0; i < 5; ++i)
        memcpy(&price.f[i], static_cast<const uint8_t*>(record) + 20 + 4 * i, 4);
    // The third of the five values, at offset 28 of the record, reaches the game with its sign
    // turned: 5 becomes -5.
    price.f[2] = -price.f[2];
    // Starts behind the error word.
    memcpy(t->m_result.data() + 4, &price, sizeof(price));
    return true;
}

// Message 31 {id, list 1, list 2}: the checkout's lists, list 2 first. Lists of different
// lengths break the protocol.
bool OnCheckoutLists(const void* record, uintptr_t) {
    StoreRequest* t = FindStore(Load32(record, 4), {35});
    if (!t)
        return true;
    // The first list has its count at 8 and its entries from 12. They fill 64 bytes, so the second
    // count is at 76 and its entries start at 80.
    const uint32_t count1 = Load32(record, 8);
    const uint32_t count2 = Load32(record, 12 + CHECKOUT_LIST_BYTES);
    // The result has room for one count that serves both lists, so unequal lengths cannot be
    // passed on.
    if (count1 != count2) {
        LogMsg(LOG_ERROR, "Store checkout reply with lists of %u and %u entries", count1, count2);
        return false;
    }
    t->Store32(PRICE_BYTES, count1);
    const uint8_t* r = static_cast<const uint8_t*>(record);
    // The second list goes to offset 40 of the result and the first to 104, which ends at the 168
    // bytes checked above.
    memcpy(t->m_result.data() + PRICE_BYTES + 4, r + 16 + CHECKOUT_LIST_BYTES, CHECKOUT_LIST_BYTES);
    memcpy(t->m_result.data() + PRICE_BYTES + 4 + CHECKOUT_LIST_BYTES, r + 12, CHECKOUT_LIST_BYTES);
    return true;
}

// Message 36 {id, A, B, text (4), text (20), text (16)}: the phone block.
bool OnStorePhone(const void* record, uintptr_t) {
    StoreRequest* t = FindStore(Load32(record, 4), {34});
    if (!t)
        return true;
    // The result is packed without gaps: two values at 4 and 8, then texts of 4, 20 and 16
    // characters at 12, 20 and 60. The last ends at 60 + 32 = 92, the size given in
    // GcStorePhoneRequest.
    t->Store32(4, Load32(record, 8));
    t->Store32(8, Load32(record, 12));
    uint8_t* out = t->m_result.data();
    LoadText(reinterpret_cast<char16_t*>(out + 12), 4, record, 16);
    LoadText(reinterpret_cast<char16_t*>(out + 20), 20, record, 24);
    LoadText(reinterpret_cast<char16_t*>(out + 60), 16, record, 64);
    return true;
}

// Message 9 {id, first, second, address, third}: the game server for a game log-in.
bool OnGameServer(const void* record, uintptr_t) {
    GcTrans* trans = GcTransFind(Load32(record, 4));
    // The kind is compared before the cast to GameLogin, since the id alone does not tell the
    // type.
    if (!trans || (trans->m_kind & TRANS_KIND_NUMBER_MASK) != 15)
        return true;
    auto* login = static_cast<GameLogin*>(trans);
    login->m_r.gameType = Load32(record, 8);
    login->m_r.b = Load32(record, 12);
    // The address fills bytes 16 to 39, which puts the last value at 40. The territory is not part
    // of this message and stays as it is.
    memcpy(&login->m_r.addr, static_cast<const uint8_t*>(record) + 16, sizeof(NetAddr));
    login->m_r.serverValue = Load32(record, 40);
    trans->m_state = TRANS_STATE_DONE;
    return true;
}

// Message 26 {id, {index, count}11}.
bool OnDistrictCounts(const void* record, uintptr_t) {
    GcTrans* trans = GcTransFind(Load32(record, 4));
    if (!trans || (trans->m_kind & TRANS_KIND_NUMBER_MASK) != 14)
        return true;
    auto* query = static_cast<DistrictCounts*>(trans);
    // The number of pairs comes from the record, so it is limited to the size of the array.
    const uint32_t items = std::min(Load32(record, 8), GC_DISTRICT_COUNTS);
    for (uint32_t i = 0; i < items; ++i) {
        const uint32_t index = Load32(record, 12 + 8 * i);
        const uint32_t count = Load32(record, 16 + 8 * i);
        // The total includes pairs whose index has no place in the array. Pairs {2, 5} and {40, 3}
        // give counts[2] = 5 and a total of 8.
        query->m_r.total += count;
        if (index < GC_DISTRICT_COUNTS)
            query->m_r.counts[index] = count;
    }
    trans->m_state = TRANS_STATE_DONE;
    return true;
}

// Message 38 {id, value} for kind 37.
bool OnStoreValue(const void* record, uintptr_t) {
    // Only stores the value and does not finish the request; Complete posts it behind the error.
    if (GcRequest* trans = FindWaiting(Load32(record, 4), 37))
        static_cast<Simple*>(static_cast<GcTrans*>(trans))->m_result = Load32(record, 8);
    return true;
}

// Message 10 {id, value, 16-byte id, name}: a notice for whatever request waits with that id.
bool OnPresence10(const void* record, uintptr_t) {
    GcTrans* trans = GcTransFind(Load32(record, 4));
    // The kind does not matter here: the request is only checked to be waiting and is never cast
    // or changed.
    if (!trans || trans->m_state != TRANS_STATE_WAIT)
        return true;
    // Matches the result of Friend field by field, with a zero in place of the error. The
    // character name stays empty.
    struct {
        uint32_t zero;
        uint32_t value;
        uint8_t id[16];
        char16_t characterName[NAME];
        char16_t name[NAME];
    } notice{};
    notice.value = Load32(record, 8);
    memcpy(notice.id, static_cast<const uint8_t*>(record) + 12, 16);
    LoadText(notice.name, NAME, record, 28);
    GcPost(GC_APP_MSG_FRIEND_REQUEST, &notice, sizeof(notice));
    return true;
}

// Message 11 {value, id, name1, name2}.
bool OnPresence11(const void* record, uintptr_t) {
    // Belongs to no request, so no id is looked up. The value comes first in the record but last
    // in the posted block.
    struct {
        uint8_t id[16];
        char16_t name1[NAME];
        char16_t name2[NAME];
        uint32_t value;
    } notice{};
    memcpy(notice.id, static_cast<const uint8_t*>(record) + 8, 16);
    LoadText(notice.name1, NAME, record, 24);
    LoadText(notice.name2, NAME, record, 64);
    notice.value = Load32(record, 4);
    GcPost(GC_APP_MSG_PRESENCE_NOTICE, &notice, sizeof(notice));
    return true;
}

// Messages 32 and 33 {value, u16, u8, u8, name}.
struct PresenceNotice {
    char16_t name[NAME];
    uint32_t value;
    uint32_t first;
    uint32_t second;
    uint32_t word;
};
static_assert(sizeof(PresenceNotice) == 56);
// Serves both messages, which differ only in the code posted. The narrow fields each occupy a
// 4-byte slot, and the masks drop whatever the upper bytes hold: 0x0105 in an 8-bit field gives 5.
void PostPresence(uint32_t code, const void* record) {
    PresenceNotice notice{};
    LoadText(notice.name, NAME, record, 20);
    notice.value = Load32(record, 4);
    notice.first = Load32(record, 12) & 0xFF;
    notice.second = Load32(record, 16) & 0xFF;
    notice.word = Load32(record, 8) & 0xFFFF;
    GcPost(code, &notice, sizeof(notice));
}
bool OnPresence32(const void* record, uintptr_t) {
    PostPresence(GC_APP_MSG_PRESENCE_A, record);
    return true;
}
bool OnPresence33(const void* record, uintptr_t) {
    PostPresence(GC_APP_MSG_PRESENCE_B, record);
    return true;
}

// Must be the last step of a public function, because the update may send the new request. The
// functions here do not touch the request after it.
void Run() {
    GcTransUpdateAll();
}

} // namespace

void GcAccountChangeEmail(const char16_t* newEmail, const char16_t* password) {
    auto* t = new ChangeEmail;
    char16_t account[EMAIL];
    GcGetAccountName(account, EMAIL);
    // Lower-cased before use, so that the comparison in Send and the digests do not depend on how
    // the address was typed.
    StrCopyLower(t->m_r.accountName, account, EMAIL);
    StrCopyLower(t->m_r.newEmail, newEmail ? newEmail : u"", EMAIL);
    // The digest depends on the address as well as the password, so a new address needs a new
    // digest although the password stays the same. The password itself is not stored in the
    // request.
    GmPasswordDigest(t->m_r.accountName, password ? password : u"", t->m_oldDigest);
    GmPasswordDigest(t->m_r.newEmail, password ? password : u"", t->m_newDigest);
    // Taken now because the status may have changed by the time the answer arrives.
    t->m_statusAtCreation = GcGetEmailStatus();
    Run();
}

void GcAccountChangePassword(const char16_t* oldPassword, const char16_t* newPassword) {
    auto* t = new ChangePassword;
    char16_t account[EMAIL];
    GcGetAccountName(account, EMAIL);
    StrCopyLower(t->m_r.accountName, account, EMAIL);
    // Both digests use the same account name and differ only in the password. The old one proves
    // the change, the new one is sent.
    GmPasswordDigest(t->m_r.accountName, oldPassword ? oldPassword : u"", t->m_oldDigest);
    GmPasswordDigest(t->m_r.accountName, newPassword ? newPassword : u"", t->m_newDigest);
    Run();
}

void GcResendValidation() {
    // The pointer is not kept here; replies reach the request through its id.
    new Simple(3, 23, GC_APP_MSG_VALIDATION_RESENT, false, 0);
    Run();
}

void GcRequestPasswordReset(const char16_t* email) {
    auto* t = new PasswordReset;
    StrCopyLower(t->m_r.email, email ? email : u"", EMAIL);
    Run();
}

void GcDeleteCharacter(const char16_t* name) {
    auto* t = new DeleteCharacter;
    Copy(t->m_r.name, name, NAME);
    Run();
}

void GcRenameCharacter(const char16_t* oldName, const char16_t* newName) {
    auto* t = new Rename(42, GC_APP_MSG_RENAMED);
    Copy(t->m_r.oldName, oldName, NAME);
    Copy(t->m_r.newName, newName, NAME);
    Run();
}

void GcPaidRenameCharacter(const char16_t* oldName, const char16_t* newName) {
    // Message 55 takes the same fields as message 42, but the outcome is posted under a code of
    // its own.
    auto* t = new Rename(55, GC_APP_MSG_PAID_RENAME);
    Copy(t->m_r.oldName, oldName, NAME);
    Copy(t->m_r.newName, newName, NAME);
    Run();
}

void GcCharacterNameRequest(const char16_t* name) {
    auto* t = new NameRequest;
    Copy(t->m_r.name, name, NAME);
    Run();
}

void GcUpdateCharacterSummary(const char16_t* name, const uint8_t id[16], uint32_t bytes,
                              const void* summary) {
    auto* t = new Summary;
    // The buffer holds 64 bytes, so the length must be checked before the copy below.
    ASSERTMSG(bytes <= sizeof(t->m_r.summary),
              "charSummaryBytes <= sizeof(trans->m_event.inCharacterData)");
    Copy(t->m_r.name, name, NAME);
    if (id)
        memcpy(t->m_id16, id, 16);
    t->m_r.size = bytes;
    // With a length of 0 the summary pointer is not read and may be null.
    if (bytes)
        memcpy(t->m_r.summary, summary, bytes);
    Run();
}

void GcFriendRequest(const char16_t* characterName, const char16_t* friendName, uint32_t value) {
    auto* t = new Friend;
    Copy(t->m_r.characterName, characterName, NAME);
    Copy(t->m_r.friendName, friendName, NAME);
    t->m_r.value = value;
    Run();
}

void GcFriendRequest(const uint8_t id[16], const char16_t* friendName, uint32_t value) {
    auto* t = new Friend;
    t->m_byId = true;
    // The id is copied without a check, so it must not be null.
    memcpy(t->m_r.id, id, 16);
    Copy(t->m_r.friendName, friendName, NAME);
    t->m_r.value = value;
    Run();
}

void GcFriendRequest2(const uint8_t id[16], const char16_t* name) {
    auto* t = new Friend2;
    memcpy(t->m_r.id, id, 16);
    Copy(t->m_r.name, name, NAME);
    Run();
}

bool GcFriendLogin(const char16_t* answer) {
    // A longer answer cannot be sent whole, and a cut one would be a wrong answer.
    uint32_t length = 0;
    // Counts at most one character past the limit, enough to tell a long answer from one that just
    // fits without reading further. A null answer counts as empty.
    while (answer && length <= GC_FRIEND_LOGIN_CHARS && answer[length])
        ++length;
    // Refused before a request exists, so false means that no result message will follow. The log
    // line gives the reason but not the answer.
    if (!length || length > GC_FRIEND_LOGIN_CHARS) {
        LogMsg(LOG_ERROR, "Security-card answer refused: %s", length ? "too long" : "empty");
        return false;
    }
    auto* t = new FriendLogin;
    memcpy(t->m_answer, answer, length * sizeof(char16_t));
    Run();
    return true;
}

void GcStoreRequestOffer(uint32_t value) {
    new Simple(28, 29, GC_APP_MSG_STORE_OFFER, true, value);
    Run();
}

void GcStoreRequestBalance() {
    new Simple(36, 45, GC_APP_MSG_STORE_BALANCE, false, 0);
    Run();
}

void GcStoreRequest25() {
    new Simple(37, 53, GC_APP_MSG_STORE_REQUEST25, false, 0);
    Run();
}

void GcStoreRequestCatalog() {
    new StoreRequest(29, 39, GC_APP_MSG_STORE_CATALOG, GC_CATALOG_BYTES);
    Run();
}

void GcStoreRequestCatalogAlt() {
    // Only the message number differs from GcStoreRequestCatalog. The kind is the same, so the
    // same replies fill the result and the same code is posted.
    new StoreRequest(29, 48, GC_APP_MSG_STORE_CATALOG, GC_CATALOG_BYTES);
    Run();
}

void GcStorePurchase(const uint32_t values[5], const char16_t* const texts[GC_STORE_PURCHASE_TEXTS]) {
    // The limit for each text by position, terminator included: the tenth text, with 4, keeps 3
    // characters.
    static constexpr uint32_t CHARS[GC_STORE_PURCHASE_TEXTS] = {64, 16, 256, 32, 28, 28, 32, 32,
                                                                28, 4,  32,  4,  28, 12, 20, 64};
    // The 8 bytes are the error and the value that message 28 delivers.
    auto* t = new StoreValueRequest(30, 31, GC_APP_MSG_STORE_OFFER, 8);
    t->m_values.assign(values, values + 5);
    for (uint32_t i = 0; i < GC_STORE_PURCHASE_TEXTS; ++i)
        t->AddText(texts[i], CHARS[i]);
    Run();
}

void GcStoreRequestCard(const char16_t* text64, const char16_t* text16) {
    auto* t = new StoreValueRequest(31, 36, GC_APP_MSG_STORE_OFFER, 8);
    t->AddText(text64, 64);
    t->AddText(text16, 16);
    Run();
}

void GcStoreCardPurchase(uint32_t itemCount, const uint32_t* itemIds, const uint32_t* itemCounts,
                         const uint32_t values[5], const GcStoreCardText& text) {
    auto* t = new CardPurchase;
    // The count bounds both copies below, so it is checked first.
    ASSERTMSG(itemCount <= GC_STORE_MAX_ITEMS, "itemCount <= arrsize(trans->m_itemIds)");
    t->m_itemCount = itemCount;
    if (itemCount) {
        memcpy(t->m_itemIds, itemIds, itemCount * sizeof(uint32_t));
        memcpy(t->m_itemCounts, itemCounts, itemCount * sizeof(uint32_t));
    }
    t->m_values.assign(values, values + 5);
    Copy(t->m_paymentA, text.paymentA, 32);
    Copy(t->m_paymentB, text.paymentB, 6);
    char16_t date[8];
    const char16_t* d = text.date ? text.date : u"";
    // A date with a one-digit first part gets a leading zero: "5/2030" becomes "05/2030", which
    // with its terminator just fills the 8 characters. "12/2030" is copied unchanged.
    if (d[0] && d[1] == u'/')
        StrPrintf(date, 8, u"0%s", d);
    else
        Copy(date, d, 8);
    // The order is that of the message, with the date in seventh place, and must stay in step with
    // the limits below. AddText copies each text, so the local date need not outlive this
    // function.
    const char16_t* const clear[] = {text.s1, text.s2, text.s3, text.s4, text.s5, text.s6,
                                     date,    text.s7, text.s8, text.s9, text.s10, text.s11};
    static constexpr uint32_t CHARS[] = {64, 64, 28, 4, 4, 12, 8, 32, 28, 64, 64, 10};
    for (uint32_t i = 0; i < 12; ++i)
        t->AddText(clear[i], CHARS[i]);
    Run();
}

void GcStoreRequestInstance(uint32_t a, uint32_t b, uint32_t c, const char16_t* text) {
    // Message 30 fills the price block that makes up this result.
    auto* t = new StoreRequest(33, 51, GC_APP_MSG_STORE_INSTANCE, PRICE_BYTES);
    t->m_values = {a, b, c};
    t->AddText(text, 18);
    Run();
}

void GcStorePhoneRequest(uint32_t a, uint32_t b) {
    auto* t = new StoreRequest(34, 52, GC_APP_MSG_STORE_PHONE, 92);
    t->m_values = {a, b};
    Run();
}

void GcStoreCheckout(uint32_t productCount, const uint32_t* productIds, const uint32_t* values) {
    auto* t = new Checkout;
    ASSERTMSG(productCount <= GC_STORE_MAX_ITEMS, "itemCount <= arrsize(trans->m_productIds)");
    t->m_count = productCount;
    if (productCount) {
        memcpy(t->m_ids, productIds, productCount * sizeof(uint32_t));
        memcpy(t->m_values128, values, productCount * sizeof(uint32_t));
    }
    Run();
}

void GcQueryDistrictCounts(uint32_t a, uint32_t b, uint32_t c) {
    auto* t = new DistrictCounts;
    t->m_r.a = a;
    t->m_r.b = b;
    t->m_r.c = c;
    Run();
}

void GcLoginCharacter(uint32_t gameType, uint32_t b, uint32_t c, uint32_t territory,
                      const char16_t* characterName, const uint8_t characterId[16],
                      const uint8_t extra[16], uint32_t value) {
    // Comes before the new request is made, since otherwise the cancellation would cover that one
    // too.
    GcTransCancel(TRANS_KIND_GAME);
    GcSetCurrentCharacter(characterName, characterId);
    auto* t = new GameLogin;
    t->m_r.gameType = gameType;
    t->m_r.b = b;
    t->m_r.c = c;
    // The keep value is replaced by the current territory here, so it is never sent.
    t->m_r.territory = territory == GC_TERRITORY_KEEP ? GcGetTerritory() : territory;
    // The character id is not part of either log-in message; it only returns to the game in the
    // posted result.
    if (characterId)
        memcpy(t->m_r.characterId, characterId, 16);
    if (extra)
        memcpy(t->m_r.extra, extra, 16);
    t->m_r.value = value;
    Run();
}

void GcGameLogin() {
    GcTransCancel(TRANS_KIND_GAME);
    auto* t = new GameLogin;
    // The low five bits of 11 are not 2, so this log-in goes out as message 41, with the fields
    // not set here as 0.
    t->m_r.gameType = 11;
    t->m_r.territory = GcGetTerritory();
    Run();
}

void GcRequestInstallHandlers() {
    // Each number must match the record layout its handler reads, because the handlers take
    // offsets from an untyped record.
    ProtoAuthSetHandler(9, OnGameServer);
    ProtoAuthSetHandler(10, OnPresence10);
    ProtoAuthSetHandler(11, OnPresence11);
    ProtoAuthSetHandler(26, OnDistrictCounts);
    ProtoAuthSetHandler(28, OnStoreValue28);
    ProtoAuthSetHandler(29, OnCatalogEnd);
    ProtoAuthSetHandler(30, OnStorePrice);
    ProtoAuthSetHandler(31, OnCheckoutLists);
    ProtoAuthSetHandler(35, OnCatalogEntry);
    ProtoAuthSetHandler(36, OnStorePhone);
    ProtoAuthSetHandler(32, OnPresence32);
    ProtoAuthSetHandler(33, OnPresence33);
    ProtoAuthSetHandler(38, OnStoreValue);
}
