// The earlier season and episode recogniser, the reference against which the
// library's one-pass recogniser is checked.
#pragma once

int season_episode_reference(const char *filename, int *season, int *episode);
