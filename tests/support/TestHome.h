#pragma once

#include <QString>

namespace kolvo::test {

// The throwaway home of this test process: HOME and the XDG folders point into it, QSettings
// writes below it, and it is removed when the process ends. CTest runs every test case in a
// process of its own, so no two tests ever share settings, servers, keys or known_hosts.
class TestHome {
public:
    static void install();
    static QString path();
};

} // namespace kolvo::test
