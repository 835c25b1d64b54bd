#pragma once
// Credentials that were sent to a peer, kept so that nothing the peer sends back can carry
// them into the log. A groupware, a proxy, a mail server, the relay or the CGI program may
// repeat what it got in a reason phrase, a refusal, a fault text, an error output, a header or
// a body; each such text is logged only after mask(), applied to the text in the form in which
// it is written (after its conversion to the program's code page and any escaping), which
// replaces every secret by "********" wherever it stands in one of these forms:
//   - each form that the program's conversions make of it: as sent, in UTF-8 (the groupware
//     and the CGI program are sent the account's Shift-JIS password in UTF-8), and in the
//     code-page bytes that converting that UTF-8 back gives (a character of the NEC-selected
//     rows comes back as its IBM-extension bytes); the code-page forms also as the JSON string
//     body that the pages' escaper makes of them; and each as the text that the logger's
//     escaping of control bytes (\r, \n, \xNN) would turn into it;
//   - each byte of such a form as it is, percent-encoded (%xx in either case, '+' for a blank)
//     or as an XML character reference (&amp; &lt; &gt; &quot; &apos;, &#nn;, &#xhh;), as a
//     form encoder or an XML writer writes it, with any character that shows nothing (U+200B,
//     U+00AD and the other default ignorable code points, in UTF-8) between them: a text that
//     is written as the peer sent it shows the secret whole wherever it is read as UTF-8;
//   - in Base64, anywhere inside a longer encoded text: the characters of the encoding that
//     the secret's own bytes alone decide are masked at each of the three alignments, so the
//     password alone covers "user:password" of HTTP basic authentication and "\0user\0password"
//     of SMTP PLAIN (a part shorter than 4 characters is left, it would mask chance text); the
//     whole Base64 token of basic credentials is masked with its padding.
//
//   Norvane::SecretMask sent;
//   sent.addBasicCredentials("proxy-user", "proxy:pass");
//   sent.mask("Refused Basic cHJveHktdXNlcjpwcm94eTpwYXNz")  -> "Refused Basic ********"
//   sent.mask("bad password 'proxy%3Apass'")                  -> "bad password '********'"
//
// The search is one pass of one automaton over all forms of all secrets, and a second pass
// over the text with its percent-encodings and references read when it holds any, so its cost
// grows with the text's length alone, whatever the secrets and the text look like. Where
// matches overlap, their union is masked once.
//
// A secret of a single character is masked like any other: every such character of a peer's
// text becomes "********". That is the price of never logging it.
//
// sentSecrets() is the process's own mask (each process serves one request, in one thread):
// code that sends a credential to a peer adds it there (the groupware client its basic, proxy
// and account credentials, the relay exchange the one-time value and the tokens), and every
// place that logs a text of such a peer masks it there, with maskSentSecrets() or, for a
// peer's UTF-8 text written in the program's code page, maskedShiftJis().
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Norvane {

class SecretMask {
public:
    // The text that replaces a secret.
    static const char* const kMask;

    SecretMask();
    ~SecretMask();
    SecretMask(const SecretMask&) = delete;
    SecretMask& operator=(const SecretMask&) = delete;

    // A secret as it was sent (a password in a request body, a token), with every form that
    // the program's conversions make of it. Empty texts are ignored.
    void add(const std::string& secret);
    // A text that holds a secret and is sent in Base64 (SMTP PLAIN's "\0user\0password"): its
    // whole Base64 form, with and without padding. The secret itself is added with add().
    void addEncodedText(const std::string& text);
    // Basic credentials ("Authorization" / "Proxy-Authorization"): the password, and the
    // Base64 token of "user:password" as a whole.
    void addBasicCredentials(const std::string& user, const std::string& password);

    bool empty() const { return _patterns.empty(); }
    // Forgets every secret (tests that run many clients in one process start afresh).
    void clear();

    // `text` with every form of every secret replaced by kMask.
    std::string mask(const std::string& text) const;

private:
    struct Automaton;  // the search over every pattern (SecretMask.cpp)

    void addForm(const std::string& form);
    void addPattern(const std::string& pattern);

    std::vector<std::string> _secrets;   // as added, each once
    std::vector<std::string> _patterns;  // every byte string searched for
    // The automaton of _patterns, made by the first mask() after a change; the lock lets
    // mask() be called from more than one thread once the secrets are added.
    mutable std::mutex _mutex;
    mutable std::shared_ptr<const Automaton> _automaton;
};

// The mask of the credentials that this process sent to its peers.
SecretMask& sentSecrets();

// A peer's text as it may be logged: sentSecrets().mask(text).
inline std::string maskSentSecrets(const std::string& text) { return sentSecrets().mask(text); }

// A peer's UTF-8 text as it is written to the log: converted to the program's code page, then
// masked, so that nothing the conversion drops or maps (U+200B, a soft hyphen, a character
// that comes back as other bytes) can join the pieces of a secret after the mask was applied.
std::string maskedShiftJis(const std::string& utf8);

// An address as it may be logged: the credentials written into its authority
// ("scheme://user:password@host/...", also without the scheme) are replaced by "********".
std::string loggableUri(const std::string& uri);

}  // namespace Norvane
