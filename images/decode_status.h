#pragma once
// The damage report of the decoders, one per thread: 0 none, 2 warning, 5 corrupt.

void decode_status_reset();
// Stores `code` when it is 0 or no status is stored yet.
void decode_status_set(int code);
int decode_status_get();
