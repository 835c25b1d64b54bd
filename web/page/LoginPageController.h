#pragma once
// The login page: the outer page with the login part loomway_l.tpl, whose form posts page
// "login", uid and pass to the program. Shows a message (a failed login) when one is given.
#include <string>

#include "web/PageController.h"

namespace Norvane {
namespace CGI {
namespace Page {

// Template file of the login part.
extern const char kLoginTemplate[];  // "loomway_l.tpl"

class LoginPageController : public PageController {
public:
    // `message` may be empty: then MESSAGE stays unset.
    explicit LoginPageController(const std::string& message);

    void execute() override;
    void assign(boost::shared_ptr<PageContents> contents) override;

    const std::string& getMessage() const { return _message; }

private:
    std::string _message;
};

}  // namespace Page
}  // namespace CGI
}  // namespace Norvane
