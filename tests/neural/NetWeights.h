#pragma once
// Every weight of a network, layer by layer and neuron by neuron, for the
// tests and fuzz targets that compare two networks.
#include <vector>

#include "neural/NeuralNet.h"

inline std::vector<double> AllWeights(const TNeuralNetBP &net)
{
    std::vector<double> all;
    for (int l = 1; l < net.GetLayerCount(); ++l)
        for (int n = 0; n < net.GetLayer(l)->GetNeuronCount(); ++n)
            for (double w : net.GetLayer(l)->GetNeuron(n)->Weights())
                all.push_back(w);
    return all;
}

// What training leaves in a network: every weight, then every momentum term
// in the same order.
inline std::vector<double> TrainingState(const TNeuralNetBP &net)
{
    std::vector<double> all = AllWeights(net);
    for (int l = 1; l < net.GetLayerCount(); ++l)
        for (int n = 0; n < net.GetLayer(l)->GetNeuronCount(); ++n)
            for (double d : net.GetLayerBP(l)->GetNeuron(n)->PrevDeltaW())
                all.push_back(d);
    return all;
}
