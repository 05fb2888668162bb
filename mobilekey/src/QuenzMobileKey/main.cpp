// QuenzMobileKey: the mobile key service. It takes no arguments; everything
// lives in the service's library, which the tests link as well.
#include "QuenzMobileKey/ServiceStartup.h"

int main() {
    return mobilekey::RunService();
}
