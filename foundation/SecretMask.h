#pragma once
// Credentials that were sent to a peer, kept so that nothing the peer sends back can carry
// them into the log. A groupware, a proxy, a mail server or the CGI program may repeat what it
// got in a reason phrase, a refusal, a fault text, an error output or a body; each such text
// is logged only after mask(), which replaces every secret by "********" wherever it stands in
// one of these forms:
//   - as sent, each byte as it is, percent-encoded (%xx in either case, '+' for a blank) or as
//     an XML character reference (&amp; &lt; &gt; &quot; &apos;, &#nn;, &#xhh;), in any mix;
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
// A secret of a single character is masked like any other: every such character of a peer's
// text becomes "********". That is the price of never logging it.
//
// sentSecrets() is the process's own mask (each process serves one request, in one thread):
// code that sends a credential to a peer adds it there (the groupware client its basic, proxy
// and account credentials, the relay exchange the one-time value and the tokens), and every
// place that logs a text of such a peer masks it there, with maskSentSecrets().
#include <string>
#include <vector>

namespace Norvane {

class SecretMask {
public:
    // The text that replaces a secret.
    static const char* const kMask;

    // A secret as it was sent (a password in a request body, a token). Empty texts are ignored.
    void add(const std::string& secret);
    // A text that holds a secret and is sent in Base64 (SMTP PLAIN's "\0user\0password"): its
    // whole Base64 form, with and without padding. The secret itself is added with add().
    void addEncodedText(const std::string& text);
    // Basic credentials ("Authorization" / "Proxy-Authorization"): the password, and the
    // Base64 token of "user:password" as a whole.
    void addBasicCredentials(const std::string& user, const std::string& password);

    bool empty() const { return _secrets.empty() && _encoded.empty(); }
    // Forgets every secret (tests that run many clients in one process start afresh).
    void clear() {
        _secrets.clear();
        _encoded.clear();
    }

    // `text` with every form of every secret replaced by kMask.
    std::string mask(const std::string& text) const;

private:
    void addEncoded(const std::string& encoded);

    std::vector<std::string> _secrets;  // as sent, longest first
    std::vector<std::string> _encoded;  // Base64 forms and their inner parts, longest first
};

// The mask of the credentials that this process sent to its peers.
SecretMask& sentSecrets();

// A peer's text as it may be logged: sentSecrets().mask(text).
inline std::string maskSentSecrets(const std::string& text) { return sentSecrets().mask(text); }

}  // namespace Norvane
