// One storage operation per run, the way one web request does it: the process starts, the
// service manager points at the install tree, the operation opens the users database, works
// and the process ends.
//
//   users_bench ROOT seed N      fill the users database with N users (groupware ids 1..N)
//   users_bench ROOT list        list every user (status 0 and above)
//   users_bench ROOT find VEL    find the user with groupware user id VEL
//   users_bench ROOT save ID     read user ID and save it with a changed trigger
//   users_bench ROOT start       nothing: the cost of starting and ending the process
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "foundation/db/UsersDAO.h"
#include "foundation/Path.h"
#include "foundation/service/ServiceManager.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: users_bench ROOT seed N | list | find VEL | save ID | start\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        return usage();
    }
    Norvane::Service::ServiceManager& manager = Norvane::Service::serviceManager;
    manager.rootPath = argv[1];
    manager.processName = "loomway.exe";
    const std::string operation = argv[2];
    const int argument = argc > 3 ? std::atoi(argv[3]) : 0;
    try {
        if (operation == "seed" && argument > 0) {
            Norvane::DB::UsersDAO dao;
            dao.setDatabase(getPath(PathType::USERS_DB));
            Norvane::DB::ScopedTransaction transaction(dao);
            for (int vel = 1; vel <= argument; ++vel) {
                Norvane::DB::Users row;
                row.setStatus(vel % 3 == 0 ? 0 : 20);
                row.setVelUserId(vel);
                dao.insert(row);
            }
            transaction.commit();
        } else if (operation == "start") {
        } else if (operation == "list") {
            std::printf("%zu\n", manager.userService.listUsers(0)->size());
        } else if (operation == "find" && argument > 0) {
            std::printf("%d\n", manager.userService.getUsersByVelUserId(argument)->getId());
        } else if (operation == "save" && argument > 0) {
            boost::shared_ptr<Norvane::DB::Users> row = manager.userService.getUsers(argument);
            if (row->getId() == 0) {
                std::fprintf(stderr, "no user %d\n", argument);
                return 1;
            }
            row->setTrigger(row->getTrigger() == 10 ? 0 : 10);
            manager.userService.saveUsers(*row);
        } else {
            return usage();
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "failed: %s\n", e.what());
        return 1;
    }
    return 0;
}
