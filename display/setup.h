#pragma once

void setup_display();
