#pragma once
// The error page: the outer page with the error part loomway_e.tpl showing the failure message.
// The front controller builds it with the message and runs only its output step.
#include "web/PageController.h"

namespace Norvane {
namespace CGI {
namespace Page {

// Template file of the error part.
extern const char kErrorTemplate[];  // "loomway_e.tpl"

class Error : public PageController {
public:
    Error();
    explicit Error(const std::string& message);

    void execute() override;
    // The error part with MESSAGE := the error message.
    void assign(boost::shared_ptr<PageContents> contents) override;
};

}  // namespace Page
}  // namespace CGI
}  // namespace Norvane
