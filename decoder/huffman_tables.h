// DHT segments into decoding tables.
#pragma once

void read_huffman_tables();
