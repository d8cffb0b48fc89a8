/* A plain C program linked with tallylink.dll's import library, as a
 * Windows caller builds against it: connect, read the counters, fetch the
 * records, check they add up to the announced sum, disconnect. Exit code 0
 * when every step held. */
#include <stdio.h>

#include "link/tallylink.h"

static int values[20000];

int main(void) {
    int cardSum = -1, recordCount = -1, sum = 0;
    unsigned count = 0, i;
    if (ConnectDov_Oz_Er() != 1) return fprintf(stderr, "connect failed\n"), 1;
    if (GetDov_Oz_Er_State(&cardSum, &recordCount) != 1)
        return fprintf(stderr, "state failed\n"), 1;
    if (GetDov_Oz_Er_Record(&count, values) != 1) return fprintf(stderr, "fetch failed\n"), 1;
    for (i = 0; i < count; ++i) sum += values[i];
    printf("records=%d sum=%d fetched=%u fetched_sum=%d\n", recordCount, cardSum, count, sum);
    if (count != (unsigned)recordCount || sum != cardSum || count == 0) return 1;
    return DisConnectDov_Oz_Er() == 1 ? 0 : 1;
}
