// Kept apart from the Qt code: the CUPS headers and Qt's both define
// generic names, and this is the only place that needs libcups itself.
#include "framework/printing/cups_queue.h"

#include <cups/cups.h>

#include <algorithm>
#include <string>

namespace tallyprint {

namespace {

// The destination for "queue" or "queue/instance" (a default set with
// lpoptions may name an instance), or null. Free with cupsFreeDests(1, ...).
cups_dest_t* NamedDest(const std::string& queue) {
    if (queue.empty()) {
        return nullptr;
    }
    const std::size_t slash = queue.find('/');
    const std::string name = queue.substr(0, slash);
    const std::string instance = slash == std::string::npos ? "" : queue.substr(slash + 1);
    return cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.c_str(),
                            instance.empty() ? nullptr : instance.c_str());
}

std::string OptionOf(const cups_dest_t& dest, const char* name) {
    const char* value = cupsGetOption(name, dest.num_options, dest.options);
    return value == nullptr ? std::string() : std::string(value);
}

// The queue's printer-state-message, which the scheduler does not list with
// its destinations: asked for on its own, blank when there is none.
std::string StateMessageOf(const char* name) {
    char uri[HTTP_MAX_URI];
    if (httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0,
                         "/printers/%s", name) != HTTP_URI_STATUS_OK) {
        return std::string();
    }
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                 "printer-state-message");
    std::string message;
    // cupsDoRequest frees the request.
    if (ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/")) {
        ipp_attribute_t* attribute =
            ippFindAttribute(response, "printer-state-message", IPP_TAG_TEXT);
        if (attribute != nullptr && ippGetString(attribute, 0, nullptr) != nullptr) {
            message = ippGetString(attribute, 0, nullptr);
        }
        ippDelete(response);
    }
    return message;
}

QueueInfo InfoOf(const cups_dest_t& dest) {
    QueueInfo info;
    info.name = dest.name == nullptr ? "" : dest.name;
    if (dest.instance != nullptr && *dest.instance != '\0') {
        info.name += '/';
        info.name += dest.instance;
    }
    info.description = OptionOf(dest, "printer-info");
    // IPP printer-state: 3 idle, 4 processing, 5 stopped.
    const std::string state = OptionOf(dest, "printer-state");
    info.state = state == "5"   ? QueueState::Stopped
                 : state == "4" ? QueueState::Printing
                                : QueueState::Idle;
    info.accepting = OptionOf(dest, "printer-is-accepting-jobs") != "false";
    info.isDefault = dest.is_default != 0;
    // A queue stopped with cupsdisable -r carries the operator's words as
    // its message; one the back end stopped names its reasons ("paused",
    // "media-empty-error" ...). "none" says there is nothing to tell.
    // Only the message of a queue that cannot print is asked for: an idle
    // one's tells nothing the operator needs, and each question is a round
    // trip. cupsreject -r leaves its reason there as well.
    if ((info.state == QueueState::Stopped || !info.accepting) && dest.name != nullptr) {
        info.reason = StateMessageOf(dest.name);
    }
    if (info.reason.empty()) {
        const std::string reasons = OptionOf(dest, "printer-state-reasons");
        if (reasons != "none") info.reason = reasons;
    }
    return info;
}

}  // namespace

int QueueDefaultResolution(const std::string& queue) {
    cups_dest_t* dest = NamedDest(queue);
    if (dest == nullptr) {
        return 0;
    }
    int dotsPerInch = 0;
    // The scheduler states a PPD queue's DefaultResolution as the IPP
    // printer-resolution-default.
    if (cups_dinfo_t* info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest)) {
        ipp_attribute_t* resolution =
            cupsFindDestDefault(CUPS_HTTP_DEFAULT, dest, info, "printer-resolution");
        if (resolution != nullptr && ippGetValueTag(resolution) == IPP_TAG_RESOLUTION) {
            int vertical = 0;
            ipp_res_t units = IPP_RES_PER_INCH;
            const int horizontal = ippGetResolution(resolution, 0, &vertical, &units);
            if (units == IPP_RES_PER_CM) {
                dotsPerInch = static_cast<int>(horizontal * 2.54 + 0.5);
            } else {
                dotsPerInch = horizontal;
            }
        }
        cupsFreeDestInfo(info);
    }
    cupsFreeDests(1, dest);
    return dotsPerInch > 0 ? dotsPerInch : 0;
}

bool QueueAcceptsJobs(const std::string& queue) {
    cups_dest_t* dest = NamedDest(queue);
    if (dest == nullptr) {
        return false;
    }
    // The scheduler lists the state with every destination; a queue that
    // does not say is taken as accepting, as the spooler decides in the end.
    const char* accepting =
        cupsGetOption("printer-is-accepting-jobs", dest->num_options, dest->options);
    const bool accepts = accepting == nullptr || std::string(accepting) != "false";
    cupsFreeDests(1, dest);
    return accepts;
}

std::vector<QueueInfo> ListQueues() {
    cups_dest_t* dests = nullptr;
    const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    std::vector<QueueInfo> queues;
    for (int i = 0; i < count; ++i) {
        queues.push_back(InfoOf(dests[i]));
    }
    cupsFreeDests(count, dests);
    std::sort(queues.begin(), queues.end(),
              [](const QueueInfo& a, const QueueInfo& b) { return a.name < b.name; });
    return queues;
}

bool FindQueue(const std::string& name, QueueInfo* out) {
    cups_dest_t* dest = NamedDest(name);
    if (dest == nullptr) {
        return false;
    }
    if (out != nullptr) {
        *out = InfoOf(*dest);
    }
    cupsFreeDests(1, dest);
    return true;
}

std::string QueueStateText(const QueueInfo& queue) {
    std::string text;
    switch (queue.state) {
        case QueueState::Idle:
            text = "idle";
            break;
        case QueueState::Printing:
            text = "printing";
            break;
        case QueueState::Stopped:
            text = "stopped";
            if (!queue.reason.empty()) text += ": " + queue.reason;
            break;
    }
    if (!queue.accepting) text += ", not accepting jobs";
    return text;
}

}  // namespace tallyprint
