#include "app/window/port_holders.h"

#include <vector>

#include "link/port_discovery.h"
#include "tools/port_check.h"

std::string MachinePortHolders() {
    for (const char* match : tallylink::kPortMatchList) {
        std::string portName;
        std::string device;
        if (!tallylink::FindPortMatching(tallylink::ListPresentPorts(), match, &portName, &device))
            continue;
        std::string joined;
        for (const std::string& holder : tallyprobe::ProcessesHolding(device))
            joined += (joined.empty() ? "" : ", ") + holder;
        return joined;
    }
    return std::string();
}
